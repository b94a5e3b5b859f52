#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace queldapay {

// Microsecond ticks: as fine as any time a server exchanges with us, and a 64-bit count of them
// spans about 292,000 years either side of 1970. Nanosecond ticks end in 2262, yet cards carry
// dates from year 0001 to 9999 ("never expires" is 9999-12-31).
using PayDate = std::chrono::sys_time<std::chrono::microseconds>;

// Any date of years 0001 to 9999, and any sum or difference of two of them, is exact.
static_assert(std::chrono::duration_cast<std::chrono::days>(PayDate::duration::max()).count() >
                  2 * (std::chrono::sys_days{std::chrono::year{10000} / 1 / 1} -
                       std::chrono::sys_days{std::chrono::year{1} / 1 / 1}).count(),
              "PayDate must hold every day of years 0001 to 9999");

namespace localdate {

// The clock read once, at PayDate's resolution; what a field defaulting to "now" holds.
[[nodiscard]] PayDate now();

// Midnight that starts the given calendar day in the device's time zone (the first instant the
// clock reads that day: where the clock was put forward over midnight, the moment it jumped), or no
// value for a day that does not exist (30 February, month 13, day 0) or lies outside years 1 to
// 9999: never a silently shifted date.
[[nodiscard]] std::optional<PayDate> midnight(int year, int month, int day);

// Reads "yyyy-MM-dd" as a date formatter does: digits only, one or two digits for month and day.
[[nodiscard]] std::optional<PayDate> parseYearMonthDay(std::string_view text);

// Parses "yyyy-MM-dd HH:mm:ss" in the device's time zone.
[[nodiscard]] std::optional<PayDate> parseDateTime(std::string_view text);

// Formats a date in the device's time zone with the given strftime pattern; the empty text for a
// date the calendar cannot show.
[[nodiscard]] std::string format(PayDate date, const char* pattern);

}  // namespace localdate
}  // namespace queldapay
