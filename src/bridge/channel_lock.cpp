#include "bridge/channel_lock.h"

#include <stdexcept>
#include <utility>

namespace queldapay::detail {

bool ChannelLock::lock(Owner owner, bool refuseBehindQueued) {
  MutexLock guard(mutex_);
  if (holder_ == nullptr && waiters_.empty()) {
    holder_ = owner;
    holderQueued_ = false;
    return true;
  }
  if (refuseBehindQueued && queuedOwnerHoldsOrWaits()) return false;
  const auto waiter = std::make_shared<Waiter>();
  waiter->owner = owner;
  waiters_.push_back(waiter);
  while (!waiter->turn) guard.wait(waiter->wake);
  // handOver() made this owner the holder before it woke the thread: no later arrival slips in between.
  return true;
}

bool ChannelLock::lockOrQueue(Owner owner, std::function<void()> granted) {
  MutexLock guard(mutex_);
  if (holder_ == nullptr && waiters_.empty()) {
    holder_ = owner;
    holderQueued_ = true;
    return true;
  }
  const auto waiter = std::make_shared<Waiter>();
  waiter->owner = owner;
  waiter->granted = std::move(granted);
  waiters_.push_back(waiter);
  return false;
}

void ChannelLock::unlock(Owner owner) {
  std::function<void()> granted;
  {
    MutexLock guard(mutex_);
    if (owner == nullptr || holder_ != owner) {
      throw std::logic_error("the channel's turn was given back by an owner that does not hold it");
    }
    holder_ = nullptr;
    granted = handOver();
  }
  if (granted) granted();
}

std::function<void()> ChannelLock::handOver() {
  if (waiters_.empty()) return {};
  const auto next = std::move(waiters_.front());
  waiters_.pop_front();
  holder_ = next->owner;
  holderQueued_ = static_cast<bool>(next->granted);
  if (next->granted) return std::move(next->granted);
  next->turn = true;
  next->wake.notify_one();
  return {};
}

std::size_t ChannelLock::waiting() const {
  MutexLock guard(mutex_);
  return waiters_.size();
}

bool ChannelLock::queuedOwnerHoldsOrWaits() const {
  if (holder_ != nullptr && holderQueued_) return true;
  for (const auto& waiter : waiters_) {
    if (waiter->granted) return true;
  }
  return false;
}

}  // namespace queldapay::detail
