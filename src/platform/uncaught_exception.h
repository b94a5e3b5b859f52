#pragma once

#include <exception>
#include <utility>

#include "platform/unwind.h"

namespace queldapay::detail {

// Hands an exception to the process-wide handler of DispatchQueue::setUncaughtExceptionHandler (by
// default one line on standard error), on the calling thread: for what escapes the application's
// own code, or the host's after the library has no use for it, when no queue's task is there to
// carry it. The handler runs with the thread's cancellation held off (see CancellationHeld); call it
// after the catch block that caught the exception, not inside it.
void reportUncaught(const std::exception_ptr& error);

// Calls the application's callback. Whatever it throws goes to reportUncaught(), never into the
// code that called the library's completion (the host's service object, say); it is reported once the
// catch has ended. A thread's cancellation in the callback unwinds on.
template <class Callback, class... Args>
void callApplication(const Callback& callback, Args&&... args) {
  if (!callback) return;
  if (const auto thrown = thrownBy([&] { callback(std::forward<Args>(args)...); })) reportUncaught(thrown);
}

}  // namespace queldapay::detail
