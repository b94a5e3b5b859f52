#pragma once

// Waits that the fault a test looks for makes endless. Once the test has seen the fault, it cancels
// the threads still in them (the library's waits, like these tests', are cancellation points): their
// workers come free and what they blocked goes on, so that the rest of the suite still has a pool
// and a channel to run on. A passing test never cancels anything.

#include <pthread.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace queldapay::testing {

class StuckWaits {
  struct Entry {
    pthread_t thread;
    bool cancelled = false;
  };
  // Shared with the waiting tasks, which outlive a failed test.
  struct State {
    std::mutex mutex;
    std::map<std::size_t, Entry> inside;
    std::size_t next = 0;
    bool givenUp = false;
  };

 public:
  // Marks the calling thread, for its scope, as in a wait that may never end.
  class Scope {
   public:
    // A task that was still queued when the test gave up would otherwise be the next one stuck: it
    // is cancelled as it comes in, at its first cancellation point.
    explicit Scope(const StuckWaits& waits) : state_(waits.state_) {
      std::lock_guard lock(state_->mutex);
      key_ = state_->next++;
      state_->inside.emplace(key_, Entry{pthread_self(), state_->givenUp});
      if (state_->givenUp) pthread_cancel(pthread_self());
    }
    // Also on the unwind of a cancellation; a thread leaves only here, so one still inside is alive.
    ~Scope() {
      std::lock_guard lock(state_->mutex);
      state_->inside.erase(key_);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::shared_ptr<State> state_;
    std::size_t key_ = 0;
  };

  // Cancels, once each, the threads still inside a scope, and from now on every thread that enters
  // one; returns how many it cancelled now.
  std::size_t cancelAll() const {
    std::lock_guard lock(state_->mutex);
    state_->givenUp = true;
    std::size_t cancelled = 0;
    for (auto& [key, entry] : state_->inside) {
      if (entry.cancelled) continue;
      pthread_cancel(entry.thread);
      entry.cancelled = true;
      ++cancelled;
    }
    return cancelled;
  }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace queldapay::testing
