#pragma once

// Runs a scenario alone in a new process, where the pool is fresh and whatever a fault breaks, or
// crashes, stays out of the rest of the suite: GoogleTest's "threadsafe" death-test style re-runs the
// calling test there. The scenario returns what went wrong, or the empty text.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "queldapay/platform/dispatch_queue.h"
#include "support/latch.h"
#include "support/patience.h"

namespace queldapay::testing {

namespace fresh_process_detail {

// Set before the alarm, read by its handler.
inline std::atomic<const char*> overdue{""};
inline std::atomic<pid_t> boundedProcess{0};

inline void endOverdue(int signal) {
  // A child that this process forked inherits the handler, not the bound: its own alarm ends it as
  // that alarm would.
  if (getpid() != boundedProcess.load()) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  const char* text = overdue.load();
  (void)!write(STDERR_FILENO, text, std::strlen(text));
  std::_Exit(EXIT_FAILURE);
}

}  // namespace fresh_process_detail

// Bounds this process, a child that a test waits for and that a fault could keep waiting for ever:
// past five minutes of the tests' patience it writes `overdue` (a literal) on standard error and ends
// with a failure, and the test that waits for it fails and goes on.
inline void endThisProcessWhenOverdue(const char* overdue) {
  fresh_process_detail::overdue = overdue;
  fresh_process_detail::boundedProcess = getpid();
  std::signal(SIGALRM, fresh_process_detail::endOverdue);
  alarm(patienceAlarmSeconds(std::chrono::minutes(5)));
}

inline void inAFreshProcess(const std::function<std::string()>& scenario) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        endThisProcessWhenOverdue("the scenario never ended: its process was ended at its bound\n");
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
