#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace queldapay {

using PayDate = std::chrono::system_clock::time_point;

namespace localdate {

// Midnight that starts the given calendar day in the device's time zone, or no value for a day
// that does not exist (30 February, month 13, day 0): never a silently shifted date.
[[nodiscard]] std::optional<PayDate> midnight(int year, int month, int day);

// Reads "yyyy-MM-dd" as a date formatter does: digits only, one or two digits for month and day.
[[nodiscard]] std::optional<PayDate> parseYearMonthDay(std::string_view text);

// Parses "yyyy-MM-dd HH:mm:ss" in the device's time zone.
[[nodiscard]] std::optional<PayDate> parseDateTime(std::string_view text);

// Formats a date in the device's time zone with the given strftime pattern.
[[nodiscard]] std::string format(PayDate date, const char* pattern);

}  // namespace localdate
}  // namespace queldapay
