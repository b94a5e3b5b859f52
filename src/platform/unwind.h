#pragma once

#include <exception>

namespace queldapay::detail {

// For use inside a catch (...) only: the exception it caught.
//
// A thread's cancellation (pthread_cancel, pthread_exit) unwinds the stack as no C++ exception: a
// catch (...) sees it, and catching it for good aborts the process. It is the one unwind that no
// exception_ptr can hold, which is how it is told apart here (the usual catch of
// abi::__forced_unwind binds a reference to no object, which the undefined-behaviour sanitizer
// reports). For it, `beforeUnwinding()` runs and the unwind goes on: the caller never sees it.
template <class BeforeUnwinding>
[[nodiscard]] std::exception_ptr caughtException(BeforeUnwinding&& beforeUnwinding) {
  auto error = std::current_exception();
  if (!error) {
    beforeUnwinding();
    throw;
  }
  return error;
}

[[nodiscard]] inline std::exception_ptr caughtException() {
  return caughtException([] {});
}

// What a caught exception holds: `standard(e)` for a std::exception `e`, `other()` for any other object.
template <class Standard, class Other>
[[nodiscard]] auto inspectException(const std::exception_ptr& thrown, Standard standard, Other other) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& error) {
    return standard(error);
  } catch (...) {
    return other();
  }
}

}  // namespace queldapay::detail
