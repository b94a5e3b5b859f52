#pragma once

// How long a test waits for something that must happen before it calls its absence a fault. Such a
// bound detects a fault (a hang, a lost wake-up, a task that never runs), which exceeds any bound; it
// must never act as a speed limit, which a slow or busy machine reaches. So every such wait takes its
// bound from here: a sanitizer build runs several times slower and gets a multiple, and
// QUELDAPAY_TEST_PATIENCE=<factor> multiplies it again (4 on a machine that is slower still, 0.1 to
// see a fault quickly). A wait for something that must not happen is another matter: it only lets a
// fault show, and may stay short.

#include <algorithm>
#include <chrono>
#include <cstdlib>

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

inline double scale() {
  static const double value = [] {
    const char* text = std::getenv("QUELDAPAY_TEST_PATIENCE");
    const double factor = text != nullptr ? std::strtod(text, nullptr) : 0;
    return kBuildScale * (factor > 0 ? factor : 1);
  }();
  return value;
}

}  // namespace patience_detail

// The bound of a wait that only a fault reaches: `base` (by default half a minute, many times what a
// loaded machine needs for any such wait here) in this build and environment.
inline std::chrono::milliseconds patience(std::chrono::milliseconds base = std::chrono::seconds(30)) {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      static_cast<double>(base.count()) * patience_detail::scale()));
}

// The same, in seconds, for the library's own time-outs that a test sets.
inline double patienceSeconds(std::chrono::milliseconds base = std::chrono::seconds(30)) {
  return static_cast<double>(patience(base).count()) / 1000.0;
}

// The same, for alarm() in a forked child that could wait for ever: at least a second, since
// alarm(0) sets no alarm at all.
inline unsigned patienceAlarmSeconds() {
  return std::max(1U, static_cast<unsigned>(patience().count() / 1000));
}

}  // namespace queldapay::testing
