#pragma once

// How long a test waits for something that must happen before it calls its absence a fault. Such a
// bound detects a fault (a hang, a lost wake-up, a task that never runs), which exceeds any bound; it
// must never act as a speed limit, which a slow or busy machine reaches. So every such wait takes its
// bound from here: a sanitizer build runs several times slower and gets a multiple, and
// QUELDAPAY_TEST_PATIENCE=<factor> multiplies it again (4 on a machine that is slower still, 0.1 to
// see a fault quickly). The factor is a plain decimal number above 0 and at most 100 ("4", "0.5",
// "2e-1"); anything else (an empty text, "0", "0,5", "-1", "inf", "1e400", "4x") ends the test binary
// at once with a message, since a factor misread would make every wait fail at once or never. A wait
// for something that must not happen is another matter: it only lets a fault show, and may stay short.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace queldapay::testing {

namespace patience_detail {

#if defined(__SANITIZE_THREAD__)
inline constexpr double kBuildScale = 4;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr double kBuildScale = 2;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr double kBuildScale = 4;
#elif __has_feature(address_sanitizer)
inline constexpr double kBuildScale = 2;
#else
inline constexpr double kBuildScale = 1;
#endif
#else
inline constexpr double kBuildScale = 1;
#endif

// CMakeLists.txt counts on it for ctest's backstop.
inline constexpr double kMaxFactor = 100;

// The factor that `text` states, or none when it is not one: the whole text must be the number.
inline std::optional<double> factorFrom(const char* text) {
  const char* end = text + std::strlen(text);
  double factor = 0;
  const auto [stop, error] = std::from_chars(text, end, factor);
  if (error != std::errc() || stop != end || !std::isfinite(factor) || factor <= 0 || factor > kMaxFactor) {
    return std::nullopt;
  }
  return factor;
}

inline double scale() {
  static const double value = [] {
    const char* text = std::getenv("QUELDAPAY_TEST_PATIENCE");
    if (text == nullptr) return kBuildScale;
    const auto factor = factorFrom(text);
    if (!factor) {
      const std::string refusal = std::string("QUELDAPAY_TEST_PATIENCE=\"") + text +
                                  "\" is no factor of the tests' patience: give a plain decimal number above 0 and at "
                                  "most " + std::to_string(static_cast<int>(kMaxFactor)) +
                                  ", such as 4 or 0.5, or leave it unset for 1\n";
      std::fputs(refusal.c_str(), stderr);
      std::_Exit(EXIT_FAILURE);
    }
    return kBuildScale * *factor;
  }();
  return value;
}

}  // namespace patience_detail

// The bound of a wait that only a fault reaches: `base` (by default half a minute, many times what a
// loaded machine needs for any such wait here) in this build and environment.
inline std::chrono::milliseconds patience(std::chrono::milliseconds base = std::chrono::seconds(30)) {
  // Saturates at thirty years, which a wait's deadline in nanoseconds still holds.
  constexpr double kLongest = 1e12;
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      std::min(static_cast<double>(base.count()) * patience_detail::scale(), kLongest)));
}

// The same, in seconds, for the library's own time-outs that a test sets.
inline double patienceSeconds(std::chrono::milliseconds base = std::chrono::seconds(30)) {
  return static_cast<double>(patience(base).count()) / 1000.0;
}

// The same, for alarm() in a forked child that could wait for ever: at least a second, since
// alarm(0) sets no alarm at all.
inline unsigned patienceAlarmSeconds(std::chrono::milliseconds base = std::chrono::seconds(30)) {
  return std::max(1U, static_cast<unsigned>(patience(base).count() / 1000));
}

}  // namespace queldapay::testing
