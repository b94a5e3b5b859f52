#include "bridge/channel_lock.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/bounded.h"
#include "support/scoped_thread.h"

namespace queldapay::detail {
namespace {

// Waits until `count` owners queue for the lock; watching the queue, not the clock, fixes the order in
// which they arrived. Bounded: a lock that never queues them fails the test instead of hanging it, and
// the test goes on to let its threads finish.
void waitForWaiters(const ChannelLock& lock, std::size_t count) {
  EXPECT_TRUE(testing::eventually([&] { return lock.waiting() >= count; }))
      << "waited " << testing::patience().count() << " ms for " << count << " owners to queue; " << lock.waiting()
      << " did";
}

// Distinct owners: any addresses will do.
const int kOwners[8] = {};
ChannelLock::Owner owner(int i) { return &kOwners[i]; }

TEST(ChannelLockConcurrencyTest, ThreadsAndQueuedOwnersAreServedInTheOrderTheyArrived) {
  ChannelLock lock;
  std::vector<std::string> served;  // written only by the holder
  std::vector<testing::ScopedThread> threads;
  ASSERT_TRUE(lock.lock(owner(0)));
  threads.emplace_back([&] {
    lock.lock(owner(1));
    served.emplace_back("thread 1");
    lock.unlock(owner(1));
  });
  waitForWaiters(lock, 1);
  // A queued owner's grant runs on the thread that hands the turn over.
  EXPECT_FALSE(lock.lockOrQueue(owner(2), [&] {
    served.emplace_back("queued 2");
    lock.unlock(owner(2));
  }));
  threads.emplace_back([&] {
    lock.lock(owner(3));
    served.emplace_back("thread 3");
    lock.unlock(owner(3));
  });
  waitForWaiters(lock, 3);
  lock.unlock(owner(0));
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(served, (std::vector<std::string>{"thread 1", "queued 2", "thread 3"}));
  EXPECT_EQ(lock.waiting(), 0u);
}

TEST(ChannelLockConcurrencyTest, AQueuedOwnerIsGrantedAtOnceWhenTheChannelIsFree) {
  ChannelLock lock;
  bool called = false;
  EXPECT_TRUE(lock.lockOrQueue(owner(0), [&] { called = true; }));
  EXPECT_FALSE(called);  // granted at once: the caller goes on itself
  lock.unlock(owner(0));
}

// The unfair lock this replaced let a thread that reads in a loop take the channel again before a
// waiting script step woke, for as long as it kept looping.
TEST(ChannelLockConcurrencyTest, AnOwnerThatAsksAgainAtOnceQueuesBehindTheWaiters) {
  ChannelLock lock;
  std::vector<std::string> turns;
  lock.lock(owner(0));
  testing::ScopedThread step([&] {
    lock.lock(owner(1));
    turns.emplace_back("step");
    lock.unlock(owner(1));
  });
  waitForWaiters(lock, 1);
  lock.unlock(owner(0));
  lock.lock(owner(0));
  turns.emplace_back("loop");
  lock.unlock(owner(0));
  step.join();
  EXPECT_EQ(turns, (std::vector<std::string>{"step", "loop"}));
}

TEST(ChannelLockConcurrencyTest, OnlyTheHolderGivesTheTurnBack) {
  ChannelLock lock;
  EXPECT_THROW(lock.unlock(owner(0)), std::logic_error);  // nobody holds it
  lock.lock(owner(0));
  std::atomic<bool> otherRan{false};
  testing::ScopedThread other([&] {
    lock.lock(owner(1));
    otherRan = true;
    lock.unlock(owner(1));
  });
  waitForWaiters(lock, 1);
  EXPECT_THROW(lock.unlock(owner(1)), std::logic_error);  // a waiter is not the holder
  EXPECT_THROW(lock.unlock(owner(2)), std::logic_error);
  EXPECT_FALSE(otherRan.load());
  EXPECT_EQ(lock.waiting(), 1u);
  lock.unlock(owner(0));
  other.join();
  EXPECT_TRUE(otherRan.load());
}

// A thread that a queued owner's later work waits for must not block behind it.
TEST(ChannelLockConcurrencyTest, AThreadMayRefuseToWaitBehindAQueuedOwner) {
  ChannelLock lock;
  const ChannelLock::RefuseBehind refuseBehindQueued = [](ChannelLock::Owner) { return true; };
  // Behind a thread's hold: it waits as usual.
  lock.lock(owner(0));
  testing::ScopedThread behindThread([&] {
    EXPECT_TRUE(lock.lock(owner(1), refuseBehindQueued));
    lock.unlock(owner(1));
  });
  waitForWaiters(lock, 1);
  lock.unlock(owner(0));
  behindThread.join();

  // A queued owner holds the turn, or waits for it behind a thread: the refusal is immediate.
  ASSERT_TRUE(lock.lockOrQueue(owner(2), [] {}));
  EXPECT_FALSE(lock.lock(owner(3), refuseBehindQueued));
  lock.unlock(owner(2));
  lock.lock(owner(0));
  bool granted = false;
  EXPECT_FALSE(lock.lockOrQueue(owner(2), [&] { granted = true; }));
  EXPECT_FALSE(lock.lock(owner(3), refuseBehindQueued));
  EXPECT_EQ(lock.waiting(), 1u);  // the refusal left no place in the queue
  lock.unlock(owner(0));
  EXPECT_TRUE(granted);
  lock.unlock(owner(2));
  EXPECT_TRUE(lock.lock(owner(3), refuseBehindQueued));  // free again
  lock.unlock(owner(3));
}

// Only the queued owners the caller names refuse it; behind any other it waits its turn.
TEST(ChannelLockConcurrencyTest, TheRefusalLooksAtEachQueuedOwner) {
  ChannelLock lock;
  ASSERT_TRUE(lock.lockOrQueue(owner(2), [] {}));
  EXPECT_FALSE(lock.lock(owner(3), [](ChannelLock::Owner queued) { return queued == owner(2); }));
  testing::ScopedThread waiter([&] {
    EXPECT_TRUE(lock.lock(owner(3), [](ChannelLock::Owner queued) { return queued == owner(4); }));
    lock.unlock(owner(3));
  });
  waitForWaiters(lock, 1);
  lock.unlock(owner(2));
  waiter.join();
}

// A thread cancelled while it waits (a condition variable's wait is a cancellation point) unwinds
// out of lock(): it must leave the queue, else the turn would later go to a thread that is gone and
// every owner after it would wait for good.
TEST(ChannelLockConcurrencyTest, AThreadCancelledWhileItWaitsLeavesTheQueue) {
  ChannelLock lock;
  ASSERT_TRUE(lock.lock(owner(0)));
  std::atomic<bool> returned{false};
  pthread_t waiterThread{};
  testing::ScopedThread cancelled([&] {
    waiterThread = pthread_self();
    lock.lock(owner(1));
    returned = true;
  });
  waitForWaiters(lock, 1);
  pthread_cancel(waiterThread);
  cancelled.join();
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(lock.waiting(), 0u);

  bool granted = false;
  EXPECT_FALSE(lock.lockOrQueue(owner(2), [&] { granted = true; }));
  lock.unlock(owner(0));
  EXPECT_TRUE(granted) << "the turn went to the cancelled thread";
  lock.unlock(owner(2));
}

TEST(ChannelLockConcurrencyTest, ManyOwnersNeverOverlapAndEachGetsItsTurns) {
  ChannelLock lock;
  constexpr int kThreads = 6;
  constexpr int kRounds = 500;
  std::atomic<int> inside{0};
  std::atomic<long> total{0};
  std::vector<testing::ScopedThread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if (t % 2 == 0) {
          lock.lock(owner(t));
          EXPECT_EQ(++inside, 1);
          ++total;
          --inside;
          lock.unlock(owner(t));
          continue;
        }
        // A queued owner: its turn may come on another thread; wait for it to end before asking again.
        // Shared with the turn, which may still come after this thread has given up on it.
        const auto done = std::make_shared<std::atomic<bool>>(false);
        const auto turn = [&lock, &inside, &total, t, done] {
          EXPECT_EQ(++inside, 1);
          ++total;
          --inside;
          lock.unlock(owner(t));
          *done = true;
        };
        if (lock.lockOrQueue(owner(t), turn)) turn();
        if (!testing::eventually([&] { return done->load(); })) {
          ADD_FAILURE() << "owner " << t << " never had its turn";
          return;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(total.load(), long{kThreads} * kRounds);
  EXPECT_EQ(lock.waiting(), 0u);
}

}  // namespace
}  // namespace queldapay::detail
