#include "bridge/channel_lock.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/scope_exit.h"

namespace queldapay::detail {

bool ChannelLock::lock(Owner owner, const RefuseBehind& refuseBehind) {
  // What a cancelled waiter's turn hands on to a queued owner, run once the mutex is free.
  std::function<void()> passedOn;
  const ScopeExit runPassedOn([&] {
    if (passedOn) passedOn();
  });

  MutexLock guard(mutex_);
  if (holder_ == nullptr && waiters_.empty()) {
    holder_ = owner;
    holderQueued_ = false;
    return true;
  }
  if (refuseBehind && refused(refuseBehind)) return false;
  const auto waiter = std::make_shared<Waiter>();
  waiter->owner = owner;
  waiters_.push_back(waiter);
  // A cancellation unwinds out of the wait with the mutex held again: the waiter must not keep its
  // place, or the turn would later go to a thread that is gone and never come back.
  ScopeExit leave([&]() QP_NO_THREAD_SAFETY_ANALYSIS {
    if (waiter->turn) {
      holder_ = nullptr;
      passedOn = handOver();
    } else {
      std::erase(waiters_, waiter);
    }
  });
  while (!waiter->turn) guard.wait(waiter->wake);
  leave.dismiss();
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

bool ChannelLock::engagedAtFork() {
  // A mutex held at the fork belongs to a thread that the child does not have.
  if (!mutex_.tryLock()) return true;
  const bool engaged = holder_ != nullptr || !waiters_.empty();
  mutex_.unlock();
  return engaged;
}

bool ChannelLock::refused(const RefuseBehind& refuseBehind) const {
  if (holder_ != nullptr && holderQueued_ && refuseBehind(holder_)) return true;
  return std::any_of(waiters_.begin(), waiters_.end(),
                     [&](const auto& waiter) { return waiter->granted && refuseBehind(waiter->owner); });
}

}  // namespace queldapay::detail
