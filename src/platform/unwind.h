#pragma once

#include <pthread.h>

#include <exception>
#include <utility>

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

// Runs `work` and returns what it threw, or null. The catch block has ended by the time the caller
// has it, so whatever the caller then runs (a callback that hears of the failure, the handler of
// uncaught exceptions) runs where a cancellation can unwind. A thread's cancellation in `work` unwinds
// on, after `beforeUnwinding()` (see caughtException).
template <class Work, class BeforeUnwinding>
[[nodiscard]] std::exception_ptr thrownBy(Work&& work, BeforeUnwinding&& beforeUnwinding) {
  try {
    std::forward<Work>(work)();
  } catch (...) {
    return caughtException(std::forward<BeforeUnwinding>(beforeUnwinding));
  }
  return nullptr;
}

template <class Work>
[[nodiscard]] std::exception_ptr thrownBy(Work&& work) {
  return thrownBy(std::forward<Work>(work), [] {});
}

// Holds the calling thread's cancellation off for a scope, for code that runs where C++ cannot
// unwind: in a destructor, which is noexcept, or in a catch block, where a second unwind ends the
// process while the first exception is still being handled. A cancellation that comes meanwhile stays
// pending for the next cancellation point after the scope. The state is given back as it was; with the
// type deferred, as every thread and every task of a queue starts, that acts on nothing by itself.
//
// Library code that runs other code on a caught exception does so after the catch block (thrownBy);
// this is for what cannot move.
class [[nodiscard]] CancellationHeld {
 public:
  CancellationHeld() noexcept { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_); }
  ~CancellationHeld() { pthread_setcancelstate(previous_, nullptr); }
  CancellationHeld(const CancellationHeld&) = delete;
  CancellationHeld& operator=(const CancellationHeld&) = delete;

 private:
  int previous_ = PTHREAD_CANCEL_ENABLE;
};

// What a caught exception holds: `standard(e)` for a std::exception `e`, `other()` for any other object.
// `e.what()` is the thrower's code, run here inside a catch block.
template <class Standard, class Other>
[[nodiscard]] auto inspectException(const std::exception_ptr& thrown, Standard standard, Other other) {
  const CancellationHeld held;
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& error) {
    return standard(error);
  } catch (...) {
    return other();
  }
}

}  // namespace queldapay::detail
