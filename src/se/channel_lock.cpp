#include "queldapay/se/channel_lock.h"

#include <utility>

namespace queldapay {

void ChannelLock::lock() { acquire(1); }

void ChannelLock::unlock() {
  std::lock_guard guard(mutex_);
  if (--depth_ > 0) return;
  owner_ = {};
  handOver();
}

void ChannelLock::acquire(std::size_t depth) {
  const auto self = std::this_thread::get_id();
  std::unique_lock guard(mutex_);
  if (depth_ > 0 && owner_ == self) {
    depth_ += depth;
    return;
  }
  if (depth_ == 0 && waiters_.empty()) {
    owner_ = self;
    depth_ = depth;
    return;
  }
  Waiter waiter{self, {}, false};
  waiters_.push_back(&waiter);
  waiter.granted.wait(guard, [&] { return waiter.turn; });
  // handOver() made this thread the owner before it woke it: no later arrival can slip in between.
  depth_ = depth;
}

void ChannelLock::handOver() {
  if (waiters_.empty()) return;
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  owner_ = next->thread;
  depth_ = 1;  // the waiter sets its own depth; the lock is not free meanwhile
  next->turn = true;
  // Notified under the mutex: the waiter's stack frame, and with it the condition variable, may be
  // gone as soon as the mutex is free.
  next->granted.notify_one();
}

ChannelLock::Suspension ChannelLock::suspend() {
  const auto self = std::this_thread::get_id();
  std::lock_guard guard(mutex_);
  if (depth_ == 0 || owner_ != self) return Suspension(*this, 0);
  const auto depth = std::exchange(depth_, 0);
  owner_ = {};
  handOver();
  return Suspension(*this, depth);
}

std::size_t ChannelLock::waiting() const {
  std::lock_guard guard(mutex_);
  return waiters_.size();
}

ChannelLock::Suspension::~Suspension() {
  if (depth_ > 0) lock_.acquire(depth_);
}

}  // namespace queldapay
