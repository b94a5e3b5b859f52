#include "queldapay/se/channel_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace queldapay {
namespace {

// Waits until `count` threads queue for the lock. Watching the queue, not the clock, fixes the order
// in which the threads arrived.
void waitForWaiters(const ChannelLock& lock, std::size_t count) {
  while (lock.waiting() < count) std::this_thread::yield();
}

TEST(ChannelLockConcurrencyTest, WaitersAreServedInTheOrderTheyArrived) {
  ChannelLock lock;
  constexpr int kThreads = 6;
  std::vector<int> served;  // written only under the lock
  std::vector<std::thread> threads;
  lock.lock();
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      std::lock_guard hold(lock);
      served.push_back(i);
    });
    waitForWaiters(lock, static_cast<std::size_t>(i) + 1);
  }
  lock.unlock();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// The unfair lock this replaces let a thread that reads in a loop take the channel again before a
// waiting script step woke, for as long as it kept looping.
TEST(ChannelLockConcurrencyTest, AThreadThatAsksAgainAtOnceQueuesBehindTheWaiters) {
  ChannelLock lock;
  std::vector<std::string> turns;
  lock.lock();
  std::thread step([&] {
    std::lock_guard hold(lock);
    turns.emplace_back("step");
  });
  waitForWaiters(lock, 1);
  lock.unlock();
  lock.lock();
  turns.emplace_back("loop");
  lock.unlock();
  step.join();
  EXPECT_EQ(turns, (std::vector<std::string>{"step", "loop"}));
}

TEST(ChannelLockConcurrencyTest, TheHolderTakesItAgainAtOnceAndOthersWaitForTheOutermostRelease) {
  ChannelLock lock;
  std::atomic<bool> otherRan{false};
  lock.lock();
  std::thread other([&] {
    std::unique_lock hold(lock);
    otherRan = true;
  });
  waitForWaiters(lock, 1);
  {
    std::lock_guard nested(lock);  // would deadlock were the lock not re-entrant
    std::lock_guard deeper(lock);
  }
  EXPECT_FALSE(otherRan.load());
  EXPECT_EQ(lock.waiting(), 1u);
  lock.unlock();
  other.join();
  EXPECT_TRUE(otherRan.load());
}

TEST(ChannelLockConcurrencyTest, ASuspensionLetsOthersInAndTakesTheHoldBackAtItsDepth) {
  ChannelLock lock;
  std::vector<std::string> turns;  // written only under the lock
  lock.lock();
  lock.lock();
  std::thread during([&] {
    std::lock_guard hold(lock);
    turns.emplace_back("during");
  });
  waitForWaiters(lock, 1);
  {
    const auto free = lock.suspend();
    during.join();  // gets its turn while the holder is suspended
  }
  turns.emplace_back("back");

  std::thread after([&] {
    std::lock_guard hold(lock);
    turns.emplace_back("after");
  });
  waitForWaiters(lock, 1);
  lock.unlock();
  EXPECT_EQ(lock.waiting(), 1u);  // still held once more
  lock.unlock();
  after.join();
  EXPECT_EQ(turns, (std::vector<std::string>{"during", "back", "after"}));
}

TEST(ChannelLockConcurrencyTest, ASuspensionWithoutAHoldDoesNothing) {
  ChannelLock lock;
  { const auto free = lock.suspend(); }
  std::thread other([&] { std::lock_guard hold(lock); });
  other.join();  // would hang had the suspension taken a hold on its way out
  lock.lock();
  lock.unlock();
}

TEST(ChannelLockConcurrencyTest, ManyThreadsNeverOverlapAndEachGetsItsTurns) {
  ChannelLock lock;
  constexpr int kThreads = 8;
  constexpr int kRounds = 500;
  int inside = 0;
  long total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard hold(lock);
        std::lock_guard nested(lock);
        EXPECT_EQ(++inside, 1);
        ++total;
        --inside;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(total, long{kThreads} * kRounds);
  EXPECT_EQ(lock.waiting(), 0u);
}

}  // namespace
}  // namespace queldapay
