// The last stop of a hang that no bound of a test caught: a test still running long after every
// bound it could wait out ends the test binary, naming that test and those that failed before it,
// instead of leaving the run silent until something outside kills it. Its limits follow the tests'
// patience (support/patience.h), so a slow machine's factor never cuts a run short and a small one
// ends a hang soon. ctest's own time-out (CMakeLists.txt) is only a backstop behind these limits at
// the largest factor.
//
// One thread, started before the first test and never stopped: tests that count the process's
// threads, or refuse thread starts, see it as one of the process's own. A death test's child
// process, where GoogleTest forwards no events, has none.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/no_destructor.h"
#include "support/patience.h"

namespace queldapay::testing {
namespace {

using Clock = std::chrono::steady_clock;

// What one test, or the way out after the last, may take: twenty of the bounds that a test waits
// out when what it waits for never comes. CMakeLists.txt counts on these two.
constexpr std::chrono::milliseconds kStepBase = std::chrono::minutes(10);
// What all the tests of a run may take together, failing ones included.
constexpr std::chrono::milliseconds kRunBase = std::chrono::hours(1);

// Outlives the listener, which GoogleTest destroys at exit while the watching thread goes on.
struct Watch {
  std::mutex mutex;
  std::condition_variable moved;
  std::chrono::milliseconds stepLimit{};
  std::chrono::milliseconds runLimit{};
  std::string doing;  // since `since`: "the test X.Y has run", or where between tests the binary stayed
  Clock::time_point since;
  std::optional<Clock::time_point> runStart;
  std::vector<std::string> failed;
};
detail::NoDestructor<Watch> watch;

std::string seconds(Clock::duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + " s";
}

// With the lock held, which nobody gets back: the process ends here.
[[noreturn]] void endTheRun(Clock::time_point now, bool stepTooLong) {
  std::string text = "\nqueldapay test watchdog: ";
  const auto doing = watch->doing + " for " + seconds(now - watch->since);
  if (stepTooLong) {
    text += doing + ", past the " + seconds(watch->stepLimit) + " that a test, or the way out, may take";
  } else {
    text += "the tests have run for " + seconds(now - *watch->runStart) + ", past the " + seconds(watch->runLimit) +
            " that a whole run may take; " + doing;
  }
  text += ". QUELDAPAY_TEST_PATIENCE scales both limits. The test binary ends here.\n";
  if (!watch->failed.empty()) {
    text += "Failed before it:\n";
    for (const auto& name : watch->failed) text += "  " + name + "\n";
  }
  // Not through stdio, whose lock a stuck thread may hold.
  for (std::size_t written = 0; written < text.size();) {
    const auto n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  std::_Exit(EXIT_FAILURE);
}

void keepWatch() {
  std::unique_lock lock(watch->mutex);
  for (;;) {
    const auto now = Clock::now();
    const bool stepTooLong = now - watch->since >= watch->stepLimit;
    if (stepTooLong || (watch->runStart && now - *watch->runStart >= watch->runLimit)) endTheRun(now, stepTooLong);
    auto deadline = watch->since + watch->stepLimit;
    if (watch->runStart) deadline = std::min(deadline, *watch->runStart + watch->runLimit);
    watch->moved.wait_until(lock, deadline);
  }
}

void mark(std::string doing) {
  {
    std::lock_guard lock(watch->mutex);
    watch->doing = std::move(doing);
    watch->since = Clock::now();
  }
  watch->moved.notify_all();
}

std::string nameOf(const ::testing::TestInfo& test) {
  return std::string(test.test_suite_name()) + "." + test.name();
}

class Watchdog final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    // Read before any test: a factor that is refused ends the binary now.
    {
      std::lock_guard lock(watch->mutex);
      watch->stepLimit = patience(kStepBase);
      watch->runLimit = patience(kRunBase);
    }
    mark("the binary has stayed before its first test");
    std::thread(keepWatch).detach();
  }
  void OnTestIterationStart(const ::testing::UnitTest&, int) override {
    std::lock_guard lock(watch->mutex);
    watch->runStart = Clock::now();
  }
  void OnTestStart(const ::testing::TestInfo& test) override { mark("the test " + nameOf(test) + " has run"); }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    {
      std::lock_guard lock(watch->mutex);
      if (test.result() != nullptr && test.result()->Failed()) watch->failed.push_back(nameOf(test));
    }
    mark("the binary has stayed between tests, after " + nameOf(test) + ",");
  }
  void OnTestIterationEnd(const ::testing::UnitTest&, int) override {
    std::lock_guard lock(watch->mutex);
    watch->runStart.reset();
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    mark("the binary has stayed on its way out, after its last test,");
  }
};

// Before main() starts the tests; GoogleTest owns the listener from here.
[[maybe_unused]] const bool watching = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
  return true;
}();

}  // namespace
}  // namespace queldapay::testing
