#pragma once

// How the device's clock reads an instant, by the C library alone, so that date tests never judge
// the library's dates by the library's own conversions. Years are always four digits.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "queldapay/platform/local_date.h"

namespace queldapay::testing {

inline std::string localText(PayDate date) {
  const std::time_t t = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return "unreadable";
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

}  // namespace queldapay::testing
