#include "bridge/channel_hold.h"

#include <pthread.h>

#include <atomic>
#include <stdexcept>
#include <utility>

#include "bridge/channel_lock.h"
#include "platform/dispatch/overcommit.h"
#include "platform/dispatch/pool.h"
#include "platform/no_destructor.h"
#include "profile/library_errors.h"
#include "queldapay/bridge/pay_transmit.h"
#include "queldapay/profile/pay_error.h"

namespace queldapay::detail {
namespace {

thread_local ChannelHold* tCurrent = nullptr;
thread_local bool tInScriptServerCall = false;

std::atomic<ChannelLock*> gLock{nullptr};

// Runs in a forked child, before anything else there, on its one thread. Registered only once gLock
// is set; it reads the lock through gLock because the static that owns it may still be under
// construction on another thread of the parent, whose guard the child would wait on for ever.
void noteForkedChild() {
  if (gLock.load()->engagedAtFork()) gForkedWhileEngaged.store(true);
}

// The process's one channel lock, watched across forks from its first use.
struct ProcessChannelLock {
  ChannelLock lock;
  ProcessChannelLock() {
    gLock.store(&lock);
    pthread_atfork(nullptr, nullptr, &noteForkedChild);
  }
};

ChannelLock& channelLock() {
  // A script's last step may still give its turn back while static destructors run.
  static NoDestructor<ProcessChannelLock> process;
  return process->lock;
}

}  // namespace

void throwInForkedChild() {
  throw std::logic_error(
      "queldapay: a card operation was called in a child process forked after the work queue's pool had started "
      "or while a card operation held or waited for the channel; none of the parent's threads survive a fork, the "
      "channel's holder among them, so a forked child may only exec or exit");
}

ChannelHold* ChannelHold::current() { return tCurrent; }

ChannelHold::~ChannelHold() { release(); }

void ChannelHold::began() {
  held_.store(true);
  channel_ = PayTransmit::shared().bleDelegateReference();
}

bool ChannelHold::channelWasSet() const {
  // Only a reference that was never given an object shares its (absent) owner with an empty one.
  const std::weak_ptr<NFCHalcyProtocol> none;
  return channel_.owner_before(none) || none.owner_before(channel_);
}

void ChannelHold::release() {
  if (held_.exchange(false)) channelLock().unlock(this);
}

CardOperationHold::CardOperationHold() {
  refuseInForkedChild();
  if (tCurrent != nullptr) return;
  if (tInScriptServerCall) {
    throw libraryError(
        "a card operation was called from inside a card script's request to the service object, and the "
        "script keeps the channel until that request is answered: call card operations from another thread");
  }
  own_.emplace();
  const auto waitsForThisThread = [](ChannelLock::Owner queued) {
    return static_cast<const ChannelHold*>(queued)->nextWorkWaitsForCallingThread();
  };
  if (!channelLock().lock(&*own_, waitsForThisThread)) {
    own_.reset();
    throw libraryError(
        "a card script holds or waits for the channel and its next step runs on this serial work queue: call "
        "card operations from another thread");
  }
  own_->began();
  marked_.emplace(tCurrent, &*own_);
}

std::shared_ptr<ScriptHold> ScriptHold::make(DispatchQueue queue) {
  return std::shared_ptr<ScriptHold>(new ScriptHold(std::move(queue)));
}

void ScriptHold::request(std::function<void()> granted) {
  // The owner is the hold as the lock sees every owner: a ChannelHold.
  const bool now = channelLock().lockOrQueue(static_cast<const ChannelHold*>(this),
                                             [self = shared_from_this(), granted]() mutable {
                                               self->began();
                                               self->post(std::move(granted));
                                             });
  if (!now) return;
  began();
  granted();
}

void ScriptHold::post(std::function<void()> task) { Overcommit::async(queue_, std::move(task)); }

bool ScriptHold::nextWorkWaitsForCallingThread() const { return queue_.isSerial() && queue_.isCurrent(); }

ScopedValue<ChannelHold*> ScriptHold::use() { return {tCurrent, this}; }

ScopedValue<bool> ScriptHold::inServerCall() { return {tInScriptServerCall, true}; }

}  // namespace queldapay::detail
