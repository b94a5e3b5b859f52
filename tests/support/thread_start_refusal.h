#pragma once

#include <cstddef>

// A process that cannot start threads for a while, as one out of threads or memory is: while the
// refusal is on, pthread_create (and so std::thread) fails with EAGAIN everywhere in the test binary.
// Turn it on only once every thread the test needs besides the pool's has started.

namespace queldapay::testing {

void refuseThreadStarts(bool refuse);

// A process thread limit, as a system sets one: pthread_create fails with EAGAIN while the process
// has `threads` threads or more. 0 lifts the limit.
void limitThreads(std::size_t threads);

}  // namespace queldapay::testing
