#pragma once

#include <chrono>

#include "queldapay/platform/local_date.h"

namespace queldapay::testing {

// Local midnight of a day the test knows to be valid.
inline PayDate day(int y, int m, int d) { return *localdate::midnight(y, m, d); }

// A local time of that day.
inline PayDate at(int y, int mo, int d, int hh = 0, int mm = 0, int ss = 0) {
  return day(y, mo, d) + std::chrono::hours(hh) + std::chrono::minutes(mm) + std::chrono::seconds(ss);
}

}  // namespace queldapay::testing
