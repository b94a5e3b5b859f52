#include "queldapay/platform/local_date.h"

#include <charconv>
#include <ctime>
#include <string>

namespace queldapay::localdate {
namespace {

std::optional<PayDate> makeLocal(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && !(year == 1969 && month == 12 && day == 31)) return std::nullopt;
  // mktime normalises 30 February into March: a changed day means the date never existed.
  if (tm.tm_year != year - 1900 || tm.tm_mon != month - 1 || tm.tm_mday != day) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

// Reads between min and max decimal digits from the front of text.
std::optional<int> takeNumber(std::string_view& text, std::size_t minDigits, std::size_t maxDigits) {
  std::size_t n = 0;
  while (n < text.size() && n < maxDigits && text[n] >= '0' && text[n] <= '9') ++n;
  if (n < minDigits) return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + n, value);
  text.remove_prefix(n);
  return value;
}

bool takeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<PayDate> midnight(int year, int month, int day) { return makeLocal(year, month, day, 0, 0, 0); }

std::optional<PayDate> parseYearMonthDay(std::string_view text) {
  const auto year = takeNumber(text, 1, 4);
  if (!year || !takeChar(text, '-')) return std::nullopt;
  const auto month = takeNumber(text, 1, 2);
  if (!month || !takeChar(text, '-')) return std::nullopt;
  const auto day = takeNumber(text, 1, 2);
  if (!day || !text.empty()) return std::nullopt;
  return midnight(*year, *month, *day);
}

std::optional<PayDate> parseDateTime(std::string_view text) {
  const auto year = takeNumber(text, 4, 4);
  if (!year || !takeChar(text, '-')) return std::nullopt;
  const auto month = takeNumber(text, 1, 2);
  if (!month || !takeChar(text, '-')) return std::nullopt;
  const auto day = takeNumber(text, 1, 2);
  if (!day || !takeChar(text, ' ')) return std::nullopt;
  const auto hour = takeNumber(text, 1, 2);
  if (!hour || !takeChar(text, ':')) return std::nullopt;
  const auto minute = takeNumber(text, 1, 2);
  if (!minute || !takeChar(text, ':')) return std::nullopt;
  const auto second = takeNumber(text, 1, 2);
  if (!second || !text.empty()) return std::nullopt;
  return makeLocal(*year, *month, *day, *hour, *minute, *second);
}

std::string format(PayDate date, const char* pattern) {
  const std::time_t t = std::chrono::system_clock::to_time_t(date);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[128];
  const auto n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, n);
}

}  // namespace queldapay::localdate
