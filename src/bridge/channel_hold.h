#pragma once

// Card operations never interleave their commands on the channel: each holds the channel's turn for
// its whole dialogue. A blocking operation holds it on its thread; a card script holds it from its
// opening to its end, across its server round trips and whichever workers run its steps.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/dispatch/pool.h"
#include "platform/scoped_value.h"
#include "queldapay/host/nfc_halcy_protocol.h"
#include "queldapay/platform/dispatch_queue.h"

namespace queldapay::detail {

// Set in a child process forked while a card operation held or waited for the channel.
inline std::atomic<bool> gForkedWhileEngaged{false};

[[noreturn]] void throwInForkedChild();

// Throws std::logic_error, naming the fork, in a child process forked after the work queue's pool had
// started or while a card operation held or waited for the channel: the parent's threads, the
// channel's holder among them, stay in the parent, and a card operation here could only wait for
// ever. Every card operation asks this first, on the caller's thread, and so does every command to
// the channel: inline, two loads.
inline void refuseInForkedChild() {
  if (Pool::inForkedChild() || gForkedWhileEngaged.load(std::memory_order_relaxed)) throwInForkedChild();
}

// One operation's turn on the channel, with the channel object that was current when the turn began:
// a dialogue stays on that object even when the host sets another meanwhile.
class ChannelHold {
 public:
  ChannelHold() = default;
  virtual ~ChannelHold();
  ChannelHold(const ChannelHold&) = delete;
  ChannelHold& operator=(const ChannelHold&) = delete;

  // The hold the calling thread works under, or nullptr.
  [[nodiscard]] static ChannelHold* current();
  // Empty once the host let the channel object go.
  [[nodiscard]] std::shared_ptr<NFCHalcyProtocol> channel() const { return channel_.lock(); }
  // Whether a channel object was set when the turn began, also one that the host has let go since.
  [[nodiscard]] bool channelWasSet() const;

 protected:
  // Whether the work that next needs this hold is, or will be, queued behind the task that the
  // calling thread runs, so that the thread must not wait for the hold's end.
  [[nodiscard]] virtual bool nextWorkWaitsForCallingThread() const { return false; }

 private:
  friend class CardOperationHold;
  friend class ScriptHold;

  // Called once the turn is this hold's.
  void began();
  // Gives the turn back; nothing when it is not held.
  void release();

  std::weak_ptr<NFCHalcyProtocol> channel_;
  std::atomic<bool> held_{false};
};

// The hold of a blocking card operation on the calling thread, in arrival order, for the scope of the
// object. A thread that already works under a hold (its own outer operation's, or a card script
// step's) goes on under that one.
class CardOperationHold {
 public:
  // Throws PayError::unlikey at once, instead of waiting for ever, where the wait could never end: on
  // a thread inside a card script's request to the service object (the script keeps the channel until
  // that request is answered), and on a thread running a task of a serial work queue (also under a
  // sync) on which a card script that holds or awaits the channel runs its steps.
  CardOperationHold();
  CardOperationHold(const CardOperationHold&) = delete;
  CardOperationHold& operator=(const CardOperationHold&) = delete;

 private:
  // Destroyed in reverse order: the thread's mark goes, then the turn.
  std::optional<ChannelHold> own_;                   // empty when nested in an outer hold
  std::optional<ScopedValue<ChannelHold*>> marked_;  // the thread works under own_
};

// A card script's hold: asked for once, kept across server round trips, given back once. The script
// stays on the work queue it started on, as its dialogue stays on its channel object; every task of it
// goes there through post(), overcommitted, so that no cap of ordinary work holds it back.
class ScriptHold : public ChannelHold, public std::enable_shared_from_this<ScriptHold> {
 public:
  // A hold for a script whose every task runs on `queue`.
  [[nodiscard]] static std::shared_ptr<ScriptHold> make(DispatchQueue queue);
  ScriptHold(const ScriptHold&) = delete;
  ScriptHold& operator=(const ScriptHold&) = delete;

  // Asks for the script's turn. `granted` runs once it has come: before this returns when the channel
  // is free and nobody waits, else posted as a task. No thread waits meanwhile, so a serial work queue
  // never waits on itself.
  void request(std::function<void()> granted);
  // Gives the turn back; nothing the second time. Any thread may: the script is the owner, not a
  // thread.
  using ChannelHold::release;

  // Runs `task` on the script's work queue, with a worker at once when its turn there comes (the
  // reserve thread, one task at a time, while the system refuses new threads): the script holds the
  // channel that the tasks waiting for it, however many, cannot take before it.
  void post(std::function<void()> task);

  // Marks the calling thread, for the returned scope, as working under the script's hold while it
  // sends a step's commands.
  [[nodiscard]] ScopedValue<ChannelHold*> use();
  // Marks the calling thread, for the returned scope, as inside the script's request to the service
  // object: a card operation that the host starts from there fails at once.
  [[nodiscard]] static ScopedValue<bool> inServerCall();

 protected:
  [[nodiscard]] bool nextWorkWaitsForCallingThread() const override;

 private:
  explicit ScriptHold(DispatchQueue queue) : queue_(std::move(queue)) {}

  const DispatchQueue queue_;
};

}  // namespace queldapay::detail
