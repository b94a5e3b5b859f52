#include "bridge/channel_hold.h"

#include <stdexcept>
#include <utility>

#include "bridge/channel_lock.h"
#include "profile/library_errors.h"
#include "queldapay/bridge/pay_transmit.h"
#include "queldapay/profile/pay_error.h"

namespace queldapay::detail {
namespace {

thread_local ChannelHold* tCurrent = nullptr;
thread_local bool tInScriptServerCall = false;

ChannelLock& channelLock() {
  // Leaked on purpose: a script's last step may still give its turn back while static destructors run.
  static auto* lock = new ChannelLock();
  return *lock;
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
  if (tInScriptServerCall) {
    throw libraryError(
        "a card operation was called from inside a card script's request to the service object, and the "
        "script keeps the channel until that request is answered: call card operations from another thread");
  }
  own_.emplace(std::this_thread::get_id());
  const auto waitsForThisThread = [](ChannelLock::Owner queued) {
    return static_cast<const ChannelHold*>(queued)->nextWorkWaitsForCallingThread();
  };
  if (!channelLock().lock(&*own_, waitsForThisThread)) {
    own_.reset();
    throw libraryError(
        "a card script holds the channel and its next step runs on this serial work queue: call card "
        "operations from another thread");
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

std::shared_ptr<ScriptHold> ScriptHold::make() { return std::shared_ptr<ScriptHold>(new ScriptHold()); }

ScriptHold::~ScriptHold() { release(); }

void ScriptHold::request(std::function<void()> granted) {
  auto self = shared_from_this();
  // The owner is the hold as the lock sees every owner: a ChannelHold.
  const bool now = channelLock().lockOrQueue(static_cast<const ChannelHold*>(this), [self, granted]() mutable {
    self->began();
    // Given back while it waited: the turn goes straight on to the next owner.
    if (self->released_.load()) {
      self->ChannelHold::release();
      return;
    }
    self->post(std::move(granted));
  });
  if (!now) return;
  began();
  granted();
}

void ScriptHold::release() {
  released_.store(true);
  ChannelHold::release();
}

void ScriptHold::post(std::function<void()> task) {
  const auto queue = [&] {
    MutexLock lock(mutex_);
    postedOn_ = PayTransmit::shared().payQueue();
    return *postedOn_;
  }();
  queue.async([self = shared_from_this(), task = std::move(task)] {
    {
      MutexLock lock(self->mutex_);
      self->postedOn_.reset();
    }
    task();
  });
}

bool ScriptHold::nextWorkWaitsForCallingThread() const {
  MutexLock lock(mutex_);
  // A task not posted yet goes to the work queue of the moment it is posted.
  const auto queue = postedOn_ ? *postedOn_ : PayTransmit::shared().payQueue();
  return queue.isSerial() && queue.isCurrent();
}

ScopedValue<ChannelHold*> ScriptHold::use() { return {tCurrent, this}; }

ScopedValue<bool> ScriptHold::inServerCall() { return {tInScriptServerCall, true}; }

}  // namespace queldapay::detail
