#include "queldapay/platform/local_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "support/local_text.h"

namespace queldapay {
namespace {

using std::chrono::seconds;
using testing::localText;

// Runs each test in the device zones it names and gives the process its own zone back afterwards.
class LocalDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

struct Day {
  int year, month, day;
  const char* text;  // how the clock reads the start of the day
};

// The start of a day is the first instant at which the device's clock shows it: one second earlier
// the clock still shows an earlier day, whatever the zone did to its clock that night.
TEST_F(LocalDateTest, MidnightIsTheFirstInstantOfTheDayInEveryYearAndZone) {
  const std::vector<Day> everywhere{
      {1, 1, 1, "0001-01-01 00:00:00"},       {64, 2, 29, "0064-02-29 00:00:00"},
      {1677, 9, 21, "1677-09-21 00:00:00"},   {1970, 1, 1, "1970-01-01 00:00:00"},
      {2262, 4, 12, "2262-04-12 00:00:00"},   {9999, 12, 31, "9999-12-31 00:00:00"},
  };
  struct Zone {
    const char* name;
    std::vector<Day> ownDays;  // nights on which this zone moves its clock
  };
  const std::vector<Zone> zones{
      {"UTC0", {}},
      {"Asia/Shanghai", {}},  // before 1901 eight hours and a few odd minutes ahead
      {"America/New_York", {{2024, 3, 10, "2024-03-10 00:00:00"}, {2024, 11, 3, "2024-11-03 00:00:00"}}},
      {"America/Sao_Paulo", {{2018, 11, 4, "2018-11-04 01:00:00"}}},  // midnight skipped
      {"America/Havana", {{2023, 11, 5, "2023-11-05 00:00:00"}}},     // midnight shown twice
      {"Australia/Lord_Howe", {{2024, 4, 7, "2024-04-07 00:00:00"}}},  // half an hour back
      // Clocks put forward from 23:30 the evening before: the day begins at the jump.
      {"America/Toronto", {{1919, 3, 31, "1919-03-31 00:30:00"}}},
      {"AAA5BBB,M3.2.0/23:30,M11.1.0/1", {{2024, 3, 11, "2024-03-11 00:30:00"}}},
  };
  for (const auto& zone : zones) {
    useZone(zone.name);
    std::vector<Day> days = everywhere;
    days.insert(days.end(), zone.ownDays.begin(), zone.ownDays.end());
    for (const auto& d : days) {
      SCOPED_TRACE(std::string(zone.name) + " " + d.text);
      const auto start = localdate::midnight(d.year, d.month, d.day);
      ASSERT_TRUE(start.has_value());
      EXPECT_EQ(localText(*start), d.text);
      EXPECT_LT(localText(*start - seconds(1)).substr(0, 10), std::string(d.text).substr(0, 10));
      EXPECT_EQ(localdate::format(*start, "%m-%d %H:%M:%S"), std::string(d.text).substr(5));
    }
  }
}

TEST_F(LocalDateTest, DaysOutsideTheCalendarHaveNoMidnight) {
  useZone("Asia/Shanghai");
  const std::vector<Day> none{
      {0, 1, 1, "no year 0"},       {10000, 1, 1, "year 10000"}, {300, 2, 29, "300 is no leap year"},
      {1900, 2, 29, "nor is 1900"}, {2023, 2, 29, "nor 2023"},   {2019, 4, 31, "31 April"},
      {2019, 13, 1, "month 13"},    {2019, 1, 0, "day 0"},
  };
  for (const auto& d : none) {
    SCOPED_TRACE(d.text);
    EXPECT_FALSE(localdate::midnight(d.year, d.month, d.day).has_value());
  }
  EXPECT_TRUE(localdate::midnight(400, 2, 29).has_value());
}

TEST_F(LocalDateTest, DateTimeTextsOfTheFirstAndLastYearReadBackUnchanged) {
  useZone("America/New_York");
  for (const char* text : {"0001-01-01 00:00:00", "9999-12-31 23:59:59", "2024-03-10 01:59:59"}) {
    SCOPED_TRACE(text);
    const auto date = localdate::parseDateTime(text);
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(localText(*date), text);
  }
}

}  // namespace
}  // namespace queldapay
