#include "bridge/channel_hold.h"

#include <stdexcept>
#include <utility>

#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"
#include "bridge/channel_lock.h"
#include "bridge/host_call.h"

namespace queldapay::detail {
namespace {

thread_local ChannelHold* tCurrent = nullptr;

ChannelLock& channelLock() {
  // Leaked on purpose: a script's last step may still give its turn back while static destructors run.
  static auto* lock = new ChannelLock();
  return *lock;
}

PayError wouldDeadlock() {
  return libraryError(
      "a card script holds the channel and its next step runs on this serial work queue: call card "
      "operations from another thread");
}

}  // namespace

ChannelHold* ChannelHold::current() { return tCurrent; }

void ChannelHold::began() {
  channel_ = PayTransmit::shared().bleDelegate();
  held_.store(true);
}

void ChannelHold::release() {
  if (thread_ && *thread_ != std::this_thread::get_id()) {
    throw std::logic_error("a card operation's hold on the channel was given back by another thread");
  }
  if (!held_.exchange(false)) return;
  if (tCurrent == this) tCurrent = nullptr;
  channelLock().unlock(this);
}

CardOperationHold::CardOperationHold() {
  if (tCurrent != nullptr) return;
  own_.emplace(std::this_thread::get_id());
  const auto queue = PayTransmit::shared().payQueue();
  if (!channelLock().lock(&*own_, queue.isSerial() && queue.isCurrent())) {
    own_.reset();
    throw wouldDeadlock();
  }
  own_->began();
  tCurrent = &*own_;
}

CardOperationHold::~CardOperationHold() {
  if (own_) own_->release();
}

void CardOperationHold::release() {
  if (own_) own_->release();
}

void CardOperationHold::releaseCurrent() {
  if (tCurrent != nullptr && tCurrent->thread_) tCurrent->release();
}

std::shared_ptr<ScriptHold> ScriptHold::make() { return std::shared_ptr<ScriptHold>(new ScriptHold()); }

ScriptHold::~ScriptHold() { release(); }

void ScriptHold::request(std::function<void()> granted) {
  auto self = shared_from_this();
  const bool now = channelLock().lockOrQueue(&hold_, [self, granted]() mutable {
    self->hold_.began();
    // Given back while it waited: the turn goes straight on to the next owner.
    if (self->released_.load()) {
      self->hold_.release();
      return;
    }
    PayTransmit::shared().payQueue().async(std::move(granted));
  });
  if (!now) return;
  hold_.began();
  granted();
}

void ScriptHold::release() {
  released_.store(true);
  hold_.release();
}

ScriptHold::Use::Use(ScriptHold& hold) : previous_(std::exchange(tCurrent, &hold.hold_)) {}

ScriptHold::Use::~Use() { tCurrent = previous_; }

}  // namespace queldapay::detail
