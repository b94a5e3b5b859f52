#pragma once

// Card operations never interleave their commands on the channel: each holds the channel's turn for
// its whole dialogue. A blocking operation holds it on its thread; a card script holds it from its
// opening to its end, across its server round trips and whichever workers run its steps.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "queldapay/host/nfc_halcy_protocol.h"

namespace queldapay::detail {

class ChannelLock;

// One operation's turn on the channel, with the channel object that was current when the turn began:
// a dialogue stays on that object even when the host sets another meanwhile.
class ChannelHold {
 public:
  // A thread's hold names its thread; a script's hold names none, as any worker may carry it.
  explicit ChannelHold(std::optional<std::thread::id> thread) : thread_(thread) {}
  ChannelHold(const ChannelHold&) = delete;
  ChannelHold& operator=(const ChannelHold&) = delete;

  // The hold the calling thread works under, or nullptr.
  [[nodiscard]] static ChannelHold* current();
  // Empty once the host let the channel object go.
  [[nodiscard]] std::shared_ptr<NFCHalcyProtocol> channel() const { return channel_.lock(); }

 private:
  friend class CardOperationHold;
  friend class ScriptHold;

  // Called once the turn is this hold's.
  void began();
  // Gives the turn back; nothing when it is not held. A thread's hold is given back only by its own
  // thread: std::logic_error otherwise, the hold kept.
  void release();

  const std::optional<std::thread::id> thread_;
  std::weak_ptr<NFCHalcyProtocol> channel_;
  std::atomic<bool> held_{false};
};

// The hold of a blocking card operation on the calling thread, in arrival order. A thread that already
// works under a hold (its own outer operation's, or a card script step's) goes on under that one.
class CardOperationHold {
 public:
  // Throws PayError::unlikey at once, instead of waiting, when the calling thread runs a task of a
  // serial work queue and a card script holds or awaits the channel: the script's next step would
  // wait on that queue behind this very task.
  CardOperationHold();
  ~CardOperationHold();
  CardOperationHold(const CardOperationHold&) = delete;
  CardOperationHold& operator=(const CardOperationHold&) = delete;

  // Gives the turn back now, from the thread that took it (std::logic_error from any other).
  void release();

  // Ends the calling thread's hold, however deeply nested, for an operation that has no command
  // left to send and now waits on something else than the card; nothing under a script's hold.
  static void releaseCurrent();

 private:
  std::optional<ChannelHold> own_;  // empty when nested in an outer hold
};

// A card script's hold: asked for once, kept across server round trips, given back once.
class ScriptHold : public std::enable_shared_from_this<ScriptHold> {
 public:
  [[nodiscard]] static std::shared_ptr<ScriptHold> make();
  ~ScriptHold();
  ScriptHold(const ScriptHold&) = delete;
  ScriptHold& operator=(const ScriptHold&) = delete;

  // Asks for the script's turn. `granted` runs once it has come: before this returns when the channel
  // is free and nobody waits, else as a task of the work queue of that moment. No thread waits
  // meanwhile, so a serial work queue never waits on itself.
  void request(std::function<void()> granted);
  // Gives the turn back (or the place in the queue, once granted); nothing the second time. Any
  // thread may: the script is the owner, not a thread.
  void release();

  // Marks the calling thread as working under the script's hold while it sends a step's commands.
  class Use {
   public:
    explicit Use(ScriptHold& hold);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    ChannelHold* previous_;
  };

 private:
  ScriptHold() : hold_(std::nullopt) {}

  ChannelHold hold_;
  std::atomic<bool> released_{false};
};

}  // namespace queldapay::detail
