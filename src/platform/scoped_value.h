#pragma once

#include <utility>

namespace queldapay::detail {

// Gives a variable (a thread-local, typically) a value for a scope and the previous one back when the
// scope ends, also when it unwinds: a scope nested in another of the same kind restores the outer's.
template <class T>
class [[nodiscard]] ScopedValue {
 public:
  ScopedValue(T& variable, T value) : variable_(variable), previous_(std::exchange(variable, std::move(value))) {}
  ~ScopedValue() { variable_ = std::move(previous_); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

  // The value the variable had before this scope, and gets back at its end: for scopes that chain.
  [[nodiscard]] const T& previous() const { return previous_; }

 private:
  T& variable_;
  T previous_;
};

}  // namespace queldapay::detail
