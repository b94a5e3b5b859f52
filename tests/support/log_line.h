#pragma once

#include <cstdio>

namespace queldapay::testing {

// A log line as an application writes one, from a handler or a callback: fprintf, a cancellation
// point whenever it writes, which unbuffered it always does (to /dev/null, so that a test's own output
// stays readable).
inline void writeALogLine() {
  static std::FILE* const log = [] {
    std::FILE* file = std::fopen("/dev/null", "w");
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
  }();
  if (log != nullptr) std::fprintf(log, "a log line\n");
}

}  // namespace queldapay::testing
