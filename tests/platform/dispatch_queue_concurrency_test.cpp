#include "queldapay/platform/dispatch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace queldapay {
namespace {

TEST(DispatchQueue, SerialQueueRunsTasksInOrderOneAtATime) {
  auto queue = DispatchQueue::serial("test.serial");
  std::vector<int> order;
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 100; ++i) {
    queue.async([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  queue.sync([] {});
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(DispatchQueue, KnowsTheQueueOfTheRunningTask) {
  auto queue = DispatchQueue::serial("test.label");
  std::string seen;
  bool current = false;
  queue.sync([&] {
    seen = DispatchQueue::currentLabel();
    current = queue.isCurrent();
  });
  EXPECT_EQ(seen, "test.label");
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_EQ(DispatchQueue::currentLabel(), "");
}

TEST(DispatchQueue, ATaskThatThrowsLeavesTheQueueWorking) {
  auto queue = DispatchQueue::serial("test.throw");
  queue.async([] { throw std::runtime_error("boom"); });
  std::promise<int> done;
  queue.async([&] { done.set_value(1); });
  EXPECT_EQ(done.get_future().get(), 1);
}

TEST(DispatchQueue, GlobalPoolGrowsWhenEveryWorkerIsBlocked) {
  // More blocked tasks than any machine has cores: each waits for the last one to run.
  constexpr int kBlocked = 64;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> finished{0};
  for (int i = 0; i < kBlocked; ++i) {
    DispatchQueue::global().async([released, &finished] {
      released.wait();
      finished.fetch_add(1);
    });
  }
  DispatchQueue::global().async([&release] { release.set_value(); });
  released.wait();
  while (finished.load() < kBlocked) std::this_thread::yield();
  SUCCEED();
}

}  // namespace
}  // namespace queldapay
