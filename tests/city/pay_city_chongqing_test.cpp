/*
 * Drives a PayCityChongqing reader against a simulated band holding two applets, and checks both
 * the values it returns and the commands it sends, in order. A test starts from the installed
 * applets, then may replace replies or edit the second application's files before it calls the
 * reader. Injected replies and the command log outlive a reader call, so a test that runs several
 * dialogues clears them wherever leftovers would change the next result or count. Bad replies are
 * expected to surface as a thrown error that carries the reply, except in record loops, where a
 * refused record just ends the list.
 */
#include "queldapay/city/pay_city_chongqing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "sim/applets/chongqing_applet.h"
#include "support/local_day.h"
#include "support/sim_fixture.h"
#include "support/thrown.h"

namespace queldapay {
namespace {

using testing::day;
using testing::thrown;

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// SELECT by name: 0c announces the twelve name bytes that follow. These constants are in lower
// case because they are compared as text with sentHex(); strings that only pass through h() may
// use either case.
constexpr const char* kSelect = "00a404000c4351515041592e5359533331";
constexpr const char* kSelectSecond = "00a4040009a00000000386980701";
// READ BINARY with a short file identifier: 95 is 80 plus file 0x15, the file setValidityFile()
// replaces, and 20 asks for 32 bytes. In the same way kNumber reads file 0x05 and asks for 48.
constexpr const char* kValidity = "00b0950020";
constexpr const char* kBalance = "805c000204";
constexpr const char* kNumber = "00b0850030";

class PayCityChongqingTest : public testing::SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(sim::chongqingApplet());
    band->installApplet(sim::chongqingSecondApplication());
  }

  // Takes both sides as hex, and the reply includes its status word. A later call for the same
  // command must win over an earlier one, because the balance test changes the reply without
  // clearing the old one.
  void answer(std::string_view command, std::string_view reply) { band->cannedReply(h(command), h(reply)); }

  // The `occurrence`-th time (1 = first) the band receives `command`, it answers `reply`.
  void answerOnce(std::string_view command, int occurrence, std::string_view reply) {
    // The count lives behind a shared pointer because the handler captures by copy and is not
    // mutable: a plain int could not be incremented there, and copies of the handler would count
    // separately.
    auto seen = std::make_shared<int>(0);
    band->addCommandHandler([=, expected = h(command), answer = h(reply)](ByteView c, sim::SimBand&) -> std::optional<Bytes> {
      if (!std::equal(c.begin(), c.end(), expected.begin(), expected.end())) return std::nullopt;
      // Only matching commands get this far, so other traffic does not advance the count.
      // Returning nullopt leaves the command to the applet's normal reply.
      if (++*seen != occurrence) return std::nullopt;
      return answer;
    });
  }

  // The AID is the one kSelectSecond selects, so the edit lands in the second application.
  void setValidityFile(std::string_view hexBytes) {
    band->updateApplet(h("A00000000386980701"),
                       [&](sim::SimApplet& applet) { applet.root.binaryFiles[0x15] = h(hexBytes); });
  }

  PayCityChongqing reader;
};

TEST_F(PayCityChongqingTest, BalanceIsReadInTheSecondApplication) {
  EXPECT_EQ(reader.getBance(), 2650);
  EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelect, kSelectSecond, kBalance}));
}

// The data bytes form an unsigned big-endian number: 00000064 gives 100, and FFFFFFFF gives
// 4294967295 instead of -1. The reply 0A0B9000 has a good status but only two data bytes, so it
// must fail and not borrow the status word as value.
TEST_F(PayCityChongqingTest, BalanceReplyMustEndIn9000AndHoldFourDataBytes) {
  struct Case {
    const char* reply;
    std::optional<std::int64_t> balance;  // none: errorApduResponse carrying the reply
  };
  const Case cases[] = {
      {"000000649000", 100},
      {"FFFFFFFF9000", 4294967295},
      {"000000646A82", std::nullopt},  // a balance beside an error status is no balance
      {"000000646283", std::nullopt},
      {"0A0B9000", std::nullopt},
      {"6985", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    answer(kBalance, c.reply);
    if (c.balance) {
      EXPECT_EQ(reader.getBance(), *c.balance);
    } else {
      const auto e = thrown([&] { (void)reader.getBance(); });
      EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
      EXPECT_EQ(e.response(), h(c.reply));
    }
  }
}

TEST_F(PayCityChongqingTest, CardInformationReadsBothApplications) {
  const auto info = reader.getCardInformation();
  EXPECT_EQ(info.number, "2300010012345678");
  EXPECT_EQ(info.startDate, day(2021, 5, 1));
  EXPECT_EQ(info.validity, day(2031, 4, 30));
  EXPECT_EQ(info.balance, 2650);
  // The number is read under the first applet, while validity and balance come from the second.
  // That is why kSelect has to be sent again before kNumber.
  EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelect, kSelectSecond, kValidity, kBalance, kSelect, kNumber}));
}

TEST_F(PayCityChongqingTest, AZeroValidityDateIsNowAndEachDateLooksAtItsOwnBytes) {
  struct Case {
    const char* start;
    const char* end;
    std::optional<PayDate> startDate;  // none: now
    std::optional<PayDate> validity;
  };
  const Case cases[] = {
      {"00000000", "00000000", std::nullopt, std::nullopt},
      {"00000000", "20310430", std::nullopt, day(2031, 4, 30)},
      {"20210501", "00000000", day(2021, 5, 1), std::nullopt},
      {"20210501", "20310430", day(2021, 5, 1), day(2031, 4, 30)},
      {"00000001", "20310001", std::nullopt, std::nullopt},  // not zero, but no date either
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.end);
    // Four filler bytes, two four-byte dates and twenty zero bytes make the 32 bytes kValidity
    // asks for. The filler is FF so that a zero check on the wrong bytes would not pass by
    // accident.
    setValidityFile(std::string("FFFFFFFF") + c.start + c.end + std::string(40, '0'));
    // The fallback is the current time, which cannot be known in advance, so it is bracketed by
    // clock readings taken before and after the call.
    const auto before = localdate::now();
    const auto info = reader.getCardInformation();
    const auto after = localdate::now();
    const auto check = [&](PayDate got, const std::optional<PayDate>& expected) {
      if (expected) {
        EXPECT_EQ(got, *expected);
      } else {
        EXPECT_GE(got, before);
        EXPECT_LE(got, after);
      }
    };
    check(info.startDate, c.startDate);
    check(info.validity, c.validity);
  }
}

TEST_F(PayCityChongqingTest, FailingRepliesOfCardInformation) {
  struct Case {
    const char* command;
    const char* reply;
    std::size_t commands;  // sent before the failure ends the dialogue
  };
  // Validity needs twelve data bytes, with the end date in bytes 8 to 11; the number needs twenty,
  // with its digits in bytes 12 to 19. The repeated SELECT is the fifth command, which makes
  // kNumber the sixth.
  const Case cases[] = {
      {kSelect, "6A82", 1},
      {kSelectSecond, "6A82", 2},
      {kValidity, "6A82", 3},
      {kValidity, "0000000020210501" "2031049000", 3},  // 13 bytes: the end date is cut short
      {kValidity, "00000000" "202105019000", 3},        // 10 bytes: no end date at all
      {kValidity, "000000002021059000", 3},
      {kValidity, "000000002021050120310430" "6282", 3},
      {kBalance, "0A0B9000", 4},
      {kBalance, "000000646A82", 4},
      {kNumber, "6982", 6},
      {kNumber, "000000000000000000000000230001001234569000", 6},  // 21 bytes: one number byte short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " -> " + c.reply);
    // Without this, the first row's refusal of kSelect would stay in force and stop the later rows
    // after one command.
    band->clearFaults();
    answer(c.command, c.reply);
    band->clearLog();
    const auto e = thrown([&] { (void)reader.getCardInformation(); });
    EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
    EXPECT_EQ(e.response(), h(c.reply));
    EXPECT_EQ(sentCommands().size(), c.commands);
  }
}

// Counterpart of the cut-short rows above: the reader asks for 32 and 48 bytes but must accept
// shorter replies as long as they reach the last byte it uses.
TEST_F(PayCityChongqingTest, ShortestRepliesThatHoldEveryByteRead) {
  answer(kValidity, "00000000202105012031043090" "00");          // 12 data bytes + 90 00
  answer(kNumber, "000000000000000000000000230001001234567890" "00");  // 20 data bytes + 90 00
  const auto info = reader.getCardInformation();
  EXPECT_EQ(info.validity, day(2031, 4, 30));
  EXPECT_EQ(info.number, "2300010012345678");
}

TEST_F(PayCityChongqingTest, TheNumberSelectsTheAppletAloneAgain) {
  // A reply canned for kSelect in general would already stop the dialogue at its first command;
  // only the second SELECT may fail here.
  answerOnce(kSelect, 2, "6A82");
  const auto e = thrown([&] { (void)reader.getCardInformation(); });
  EXPECT_EQ(e.response(), h("6A82"));
  EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelect, kSelectSecond, kValidity, kBalance, kSelect}));
}

TEST_F(PayCityChongqingTest, TripsSelectTheSecondApplicationTwice) {
  const auto deals = reader.getDealRecords();
  ASSERT_EQ(deals.size(), 3u);
  EXPECT_EQ(deals[0].dealTime, day(2024, 3, 12) + hours(18) + minutes(30) + seconds(40));
  EXPECT_EQ(deals[0].dealAmount, 200);
  EXPECT_EQ(deals[0].dealType, DealType::localConsumption);
  EXPECT_EQ(deals[1].dealAmount, 5000);
  EXPECT_EQ(deals[1].dealType, DealType::recharge);
  // In c4 the upper five bits hold file 0x18 and the low 4 means the record is addressed by
  // number; 17 asks for 23 bytes. Three trips cost four reads, because the end only shows when
  // record 4 is requested.
  EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelect, kSelectSecond, kSelectSecond, "00b201c417", "00b202c417",
                                                 "00b203c417", "00b204c417"}));

  band->clearLog();
  // Counting starts when the handler is added, so the SELECTs of the first getDealRecords() do not
  // count. The reply hits the repeated SELECT, the third command.
  answerOnce(kSelectSecond, 2, "6999");
  const auto e = thrown([&] { (void)reader.getDealRecords(); });
  EXPECT_EQ(e.response(), h("6999"));
  EXPECT_EQ(sentCommands().size(), 3u);
}

TEST_F(PayCityChongqingTest, TopUpsGoStraightToTheirRecords) {
  const auto deals = reader.getRechargeRecords();
  ASSERT_EQ(deals.size(), 2u);
  EXPECT_EQ(deals[1].dealAmount, 3000);
  EXPECT_EQ(deals[1].dealTime, day(2024, 2, 1) + hours(12));
  EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelect, kSelectSecond, "00b201fc00", "00b202fc00", "00b203fc00"}));
}

TEST_F(PayCityChongqingTest, RecordListsKeepTheirOwnRules) {
  band->updateApplet(h("A00000000386980701"), [](sim::SimApplet& applet) {
    for (const std::uint8_t sfi : {0x18, 0x1F}) {
      auto& records = applet.root.recordFiles[sfi];
      records.clear();
      // Record n holds amount 10n, except record 3, which is free. Trips drop it, so index 2 holds
      // record 4 with amount 40, and the skipped record still uses up one of the ten reads: nine
      // trips remain.
      for (std::uint32_t n = 1; n <= 11; ++n) records.push_back(sim::transitRecord(n == 3 ? 0 : n * 10, 0x0B));
    }
  });
  const auto trips = reader.getDealRecords();
  ASSERT_EQ(trips.size(), 9u);  // the free trip is left out, the eleventh never asked for
  EXPECT_EQ(trips[2].dealAmount, 40);
  EXPECT_EQ(trips[0].dealType, DealType::recharge);
  EXPECT_EQ(sentHex().back(), "00b20ac417");

  band->clearLog();
  const auto topUps = reader.getRechargeRecords();
  ASSERT_EQ(topUps.size(), 10u);  // amount 0 included
  EXPECT_EQ(topUps[2].dealAmount, 0);
  // Two SELECTs and ten record reads.
  EXPECT_EQ(sentCommands().size(), 12u);
}

TEST_F(PayCityChongqingTest, EmptyRecordFilesAndTransmitErrors) {
  // A refused first record means an empty list, not an error.
  answer("00B201C417", "6A83");
  EXPECT_TRUE(reader.getDealRecords().empty());

  band->clearFaults();
  band->clearLog();
  // Two SELECTs precede the records, so the third record is transmission 5. Unlike a refused
  // record, this must throw, and the two top-ups already read are not returned.
  band->failTransmitAt(2 + 3, PlatformError{"band", 3, {}});  // the third top-up record
  const auto e = thrown([&] { (void)reader.getRechargeRecords(); });
  EXPECT_EQ(e.kind(), PayError::Kind::bleError);
}

}  // namespace
}  // namespace queldapay
