/*
 * Checks the two codecs that turn packed decimal bytes into local midnight of a date: one reads
 * four bytes with the full year, the other three bytes with a year counted from 2000. Neither
 * reports an error; unreadable input gives the current time, so the fallback is recognised by its
 * closeness to the clock. One test runs a table of inputs through both codecs, and another checks
 * that a short view is not read past its end.
 */
#include "queldapay/extension/date_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/local_text.h"

namespace queldapay {
namespace {

using testing::localText;

using Codec = PayDate (*)(ByteView);

// One row of the table. The codec is held as a function pointer, so that both forms go through the
// same loop and the same checks.
struct DateCase {
  const char* label;
  Codec codec;
  Bytes input;
  const char* expected;  // local time, or nullptr for "the current time"
};

TEST(DateCodec, ReadsBcdDatesAndFallsBackToNowOnAnythingUnreadable) {
  // Each half-byte must be a decimal digit: 0x20 0x19 reads as 2019, while 0x1A fails on its A.
  // The day must then exist in the Gregorian calendar carried back to year 1: 64 divides by 4 and
  // has a 29 February, whereas 300 divides by 100 but not by 400 and has none. Years outside the
  // range of a 64-bit nanosecond count, such as 1677 and 9999, must come through as well.
  const std::vector<DateCase> cases{
      {"four bytes", bytesToPayDate, {0x20, 0x19, 0x07, 0x15}, "2019-07-15 00:00:00"},
      {"bytes past the fourth are ignored", bytesToPayDate, {0x20, 0x19, 0x07, 0x15, 0xFF}, "2019-07-15 00:00:00"},
      {"leap day", bytesToPayDate, {0x20, 0x24, 0x02, 0x29}, "2024-02-29 00:00:00"},
      {"end of year", bytesToPayDate, {0x20, 0x99, 0x12, 0x31}, "2099-12-31 00:00:00"},
      {"first day of the calendar", bytesToPayDate, {0x00, 0x01, 0x01, 0x01}, "0001-01-01 00:00:00"},
      {"year 64, a leap year", bytesToPayDate, {0x00, 0x64, 0x02, 0x29}, "0064-02-29 00:00:00"},
      {"year 300", bytesToPayDate, {0x03, 0x00, 0x07, 0x15}, "0300-07-15 00:00:00"},
      {"year 300 is no leap year", bytesToPayDate, {0x03, 0x00, 0x02, 0x29}, nullptr},
      {"before nanosecond clocks begin", bytesToPayDate, {0x16, 0x77, 0x09, 0x21}, "1677-09-21 00:00:00"},
      {"after nanosecond clocks end", bytesToPayDate, {0x22, 0x62, 0x04, 0x12}, "2262-04-12 00:00:00"},
      {"never expires", bytesToPayDate, {0x99, 0x99, 0x12, 0x31}, "9999-12-31 00:00:00"},
      {"all zero", bytesToPayDate, {0x00, 0x00, 0x00, 0x00}, nullptr},
      {"letter in the year", bytesToPayDate, {0x20, 0x1A, 0x01, 0x01}, nullptr},
      {"letter in the day", bytesToPayDate, {0x20, 0x19, 0x01, 0x0F}, nullptr},
      {"month 13", bytesToPayDate, {0x20, 0x19, 0x13, 0x01}, nullptr},
      {"day 0", bytesToPayDate, {0x20, 0x19, 0x01, 0x00}, nullptr},
      {"30 February", bytesToPayDate, {0x20, 0x19, 0x02, 0x30}, nullptr},
      {"29 February of a common year", bytesToPayDate, {0x20, 0x23, 0x02, 0x29}, nullptr},
      {"31 April", bytesToPayDate, {0x20, 0x19, 0x04, 0x31}, nullptr},
      {"three bytes to the four-byte form", bytesToPayDate, {0x20, 0x19, 0x07}, nullptr},
      {"empty to the four-byte form", bytesToPayDate, {}, nullptr},
      {"three bytes", threeBytesToPayDate, {0x19, 0x07, 0x05}, "2019-07-05 00:00:00"},
      {"first year", threeBytesToPayDate, {0x00, 0x01, 0x01}, "2000-01-01 00:00:00"},
      {"last year", threeBytesToPayDate, {0x99, 0x12, 0x31}, "2099-12-31 00:00:00"},
      {"bytes past the third are ignored", threeBytesToPayDate, {0x19, 0x07, 0x05, 0xAA}, "2019-07-05 00:00:00"},
      {"letter in the year (3)", threeBytesToPayDate, {0x1A, 0x01, 0x01}, nullptr},
      {"letter in the month (3)", threeBytesToPayDate, {0x19, 0x0A, 0x01}, nullptr},
      {"month 0 (3)", threeBytesToPayDate, {0x19, 0x00, 0x05}, nullptr},
      {"month 13 (3)", threeBytesToPayDate, {0x19, 0x13, 0x05}, nullptr},
      {"day 0 (3)", threeBytesToPayDate, {0x19, 0x07, 0x00}, nullptr},
      {"31 June (3)", threeBytesToPayDate, {0x19, 0x06, 0x31}, nullptr},
      {"two bytes to the three-byte form", threeBytesToPayDate, {0x19, 0x07}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The exact moment of a fallback cannot be known, so it is caught between one clock reading
    // before the call and one after it. Both readings must stay next to the call.
    const auto before = localdate::now();
    const PayDate date = c.codec(c.input);
    const auto after = localdate::now();
    if (c.expected != nullptr) {
      // Comparing local text keeps the expected values independent of the time zone of the
      // machine.
      EXPECT_EQ(localText(date), c.expected);
    } else {
      EXPECT_GE(date, before);
      EXPECT_LE(date, after);
    }
  }
}

TEST(DateCodec, ReadsOnlyTheBytesItIsGiven) {
  // A view onto the front of a larger buffer must not let the codec see the bytes behind it.
  const Bytes buffer{0x20, 0x19, 0x07, 0x15};
  const auto before = localdate::now();
  // Were the fourth byte read through this three-byte view, the answer would be 15 July 2019,
  // which lies before the clock reading; the fallback cannot.
  EXPECT_GE(bytesToPayDate(ByteView(buffer).first(3)), before);
  EXPECT_GE(threeBytesToPayDate(ByteView(buffer).first(2)), before);
}

}  // namespace
}  // namespace queldapay
