#pragma once

// Runs a scenario alone in a new process, where the pool is fresh and whatever a fault breaks, or
// crashes, stays out of the rest of the suite: GoogleTest's "threadsafe" death-test style re-runs the
// calling test there. The scenario returns what went wrong, or the empty text.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "queldapay/platform/dispatch_queue.h"
#include "support/latch.h"

namespace queldapay::testing {

inline void inAFreshProcess(const std::function<std::string()>& scenario) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto fault = scenario();
        if (!fault.empty()) std::fputs((fault + "\n").c_str(), stderr);
        std::_Exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Starts the pool, for a scenario that needs it running: whether a task of the global queue ran.
[[nodiscard]] inline bool poolRanATask() {
  const auto ran = std::make_shared<Latch>();
  DispatchQueue::global().async([ran] { ran->open(); });
  return ran->waitFor();
}

}  // namespace queldapay::testing
