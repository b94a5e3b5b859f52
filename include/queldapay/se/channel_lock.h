#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace queldapay {

// The lock of the one channel to the band: re-entrant, and handed over in the order the threads
// asked for it. A thread that lets it go and asks again at once queues behind those already
// waiting, so a card script's step is never starved by threads that read in a loop.
//
// A BasicLockable: std::unique_lock and std::lock_guard take it.
class ChannelLock {
 public:
  ChannelLock() = default;
  ChannelLock(const ChannelLock&) = delete;
  ChannelLock& operator=(const ChannelLock&) = delete;

  // Blocks until every thread that asked earlier has had its turn; at once for the holder.
  void lock();
  void unlock();

  // Lets go of the calling thread's hold, however deeply nested, for as long as it lives, and takes
  // the hold back at the same depth (waiting its turn) when it ends. For a wait on something other
  // than the card, such as a server, with no command in flight; nothing when the thread holds nothing.
  class Suspension {
   public:
    Suspension(const Suspension&) = delete;
    Suspension& operator=(const Suspension&) = delete;
    ~Suspension();

   private:
    friend class ChannelLock;
    Suspension(ChannelLock& lock, std::size_t depth) : lock_(lock), depth_(depth) {}
    ChannelLock& lock_;
    std::size_t depth_;
  };
  [[nodiscard]] Suspension suspend();

  // How many threads wait for their turn now: what a test or a diagnostic may watch.
  [[nodiscard]] std::size_t waiting() const;

 private:
  // One thread waiting for its turn; lives on that thread's stack until the turn is granted.
  struct Waiter {
    std::thread::id thread;
    std::condition_variable granted;
    bool turn = false;
  };

  void acquire(std::size_t depth);
  // Gives the lock to the oldest waiter, if any. Called with mutex_ held and no holder.
  void handOver();

  mutable std::mutex mutex_;
  std::thread::id owner_;
  std::size_t depth_ = 0;
  std::deque<Waiter*> waiters_;
};

}  // namespace queldapay
