#pragma once

// What Linux tells of this process's threads (/proc/self/task), for tests whose fault shows only
// there: threads the pool keeps, or one that waits where it should not.

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace queldapay::testing {

// How many threads the process has now, or 0 where that cannot be read.
inline std::size_t threadCount() {
  std::error_code error;
  std::size_t count = 0;
  std::filesystem::directory_iterator it("/proc/self/task", error);
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) ++count;
  return error ? 0 : count;
}

// Whether the thread `tid` of this process has ended.
inline bool threadEnded(pid_t tid) {
  std::error_code error;
  return !std::filesystem::exists("/proc/self/task/" + std::to_string(tid), error) && !error;
}

// Whether the thread `tid` of this process sleeps in a wait now.
inline bool threadSleeps(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // The state follows the thread's name, which may itself hold ") ".
  const auto nameEnd = stat.rfind(") ");
  return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'S';
}

}  // namespace queldapay::testing
