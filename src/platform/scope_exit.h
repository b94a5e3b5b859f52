#pragma once

#include <utility>

namespace queldapay::detail {

// Runs `action` when the scope ends, also when it unwinds (an exception, a thread's cancellation),
// unless dismissed first: for the bookkeeping that must stay right however a wait or a task ends.
template <class Action>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() {
    if (armed_) action_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  void dismiss() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

}  // namespace queldapay::detail
