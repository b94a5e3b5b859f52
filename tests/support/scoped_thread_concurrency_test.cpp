#include "support/scoped_thread.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace queldapay::testing {
namespace {

TEST(ScopedThread, WhatTheThreadThrowsFailsTheTestAndNotTheBinary) {
  EXPECT_NONFATAL_FAILURE({ const ScopedThread thrower([] { throw std::runtime_error("lost"); }); },
                          "a test thread threw lost");
  EXPECT_NONFATAL_FAILURE({ const ScopedThread thrower([] { throw 42; }); }, "no std::exception");
}

// A test that leaves early, before it opens what its thread waits for: the scope's end gives up on
// the thread at the bound, cancels it out of its wait, and joins it.
TEST(ScopedThread, AThreadLeftWaitingIsCancelledAtTheBound) {
  std::mutex mutex;
  std::condition_variable never;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NONFATAL_FAILURE(
      {
        const ScopedThread waiter(
            [&] {
              std::unique_lock lock(mutex);
              // Not the waiting template, whose frames AddressSanitizer poisons: its runtime (of
              // GCC 12) reads the stack below them as a cancellation unwinds, and stops the process.
              for (;;) never.wait(lock);
            },
            std::chrono::milliseconds(100));
      },
      "it was cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, patience());
}

}  // namespace
}  // namespace queldapay::testing
