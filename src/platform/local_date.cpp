#include "queldapay/platform/local_date.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <string>

namespace queldapay::localdate {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

// Local readings go through localtime_r, never mktime: mktime looks the device's zone up again on
// every call (several microseconds each), while localtime_r keeps the zone it loaded until the
// process calls tzset again. With a 64-bit time_t it covers years 1 to 9999 and far beyond, so a
// far year is read with the zone's own rules and never mapped onto another year.
static_assert(sizeof(std::time_t) >= 8, "local readings of years 1 to 9999 need a 64-bit time_t");

constexpr seconds kDay = std::chrono::days{1};

// How far the device's clock runs ahead of UTC at the instant t; nothing past the calendar.
std::optional<seconds> offsetAt(sys_seconds t) {
  const std::time_t raw = t.time_since_epoch().count();
  std::tm tm{};
  if (localtime_r(&raw, &tm) == nullptr) return std::nullopt;
  const sys_days day{std::chrono::year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday};
  return day + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec} - t;
}

// What a reading that the clock skipped (put forward over it) stands for.
enum class Skipped {
  // The offset before the change applies, as mktime reads a skipped time.
  offsetBefore,
  // The first instant whose reading is this one or later: the moment of the change. For a
  // midnight, the moment the day began, also when the clock jumped into it from the evening before.
  firstLaterReading,
};

// The earliest instant in (from, to] whose reading is `local` or later, given that `from` reads
// earlier and `to` does not: the moment the clock jumped over `local`.
sys_seconds firstReadingFrom(sys_seconds local, sys_seconds from, sys_seconds to) {
  while (to - from > seconds{1}) {
    const sys_seconds middle = from + (to - from) / 2;
    const auto offset = offsetAt(middle);
    if (offset && middle + *offset >= local) {
      to = middle;
    } else {
      from = middle;
    }
  }
  return to;
}

// The instant at which the device's clock reads `local` (given as if it were UTC).
// Offsets stay within a day of UTC, so the offsets a day before and a day after bracket every
// instant that can read as `local`; zones change their offset far less often than twice in two
// days, so at most two candidates exist, one per offset. When both hold (clocks put back over this
// reading) the earlier wins, the first time the clock showed it. When neither holds (clocks put
// forward over it), `skipped` says which instant stands for it.
std::optional<sys_seconds> instantOf(sys_seconds local, Skipped skipped) {
  const auto offsetBefore = offsetAt(local - kDay);
  const auto offsetAfter = offsetAt(local + kDay);
  if (!offsetBefore || !offsetAfter) return std::nullopt;
  const sys_seconds withBefore = local - *offsetBefore;
  if (*offsetBefore == *offsetAfter) return withBefore;
  const sys_seconds withAfter = local - *offsetAfter;
  const bool beforeHolds = offsetAt(withBefore) == offsetBefore;
  const bool afterHolds = offsetAt(withAfter) == offsetAfter;
  if (beforeHolds && afterHolds) return std::min(withBefore, withAfter);
  if (afterHolds) return withAfter;
  if (skipped == Skipped::offsetBefore || withAfter >= withBefore) return withBefore;
  // withAfter reads earlier than `local` (by the jump) and withBefore later: the jump lies between.
  const auto offsetAtEnd = offsetAt(withBefore);
  if (!offsetAtEnd || withBefore + *offsetAtEnd < local) return withBefore;
  return firstReadingFrom(local, withAfter, withBefore);
}

std::optional<PayDate> makeLocal(int year, int month, int day, int hour, int minute, int second,
                                 Skipped skipped = Skipped::offsetBefore) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // 30 February is refused, never carried into March.
  if (!date.ok()) return std::nullopt;
  const auto instant = instantOf(sys_days{date} + hours{hour} + minutes{minute} + seconds{second}, skipped);
  if (!instant) return std::nullopt;
  return *instant;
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

PayDate now() { return std::chrono::floor<PayDate::duration>(std::chrono::system_clock::now()); }

std::optional<PayDate> midnight(int year, int month, int day) {
  return makeLocal(year, month, day, 0, 0, 0, Skipped::firstLaterReading);
}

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
  // Whole seconds by flooring, so an instant just before 1970 shows its own second.
  const std::time_t t = std::chrono::floor<seconds>(date).time_since_epoch().count();
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return {};
  char buffer[128];
  const auto n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, n);
}

}  // namespace queldapay::localdate
