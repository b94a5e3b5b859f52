/*
 * Checks a reader whose balance comes from two purses, one holding a debt and one holding money,
 * along with its card information and record lists. The fixture installs the applet, and its
 * helpers edit the files and purses in directory ADF1; tests then compare the reader's result with
 * the commands logged. The purse pair is read for the plain balance and for the card information
 * alike, so its rules are tested through both calls. A dialogue opens with two SELECTs, which is
 * why the expected command counts are two more than the reads that follow.
 */
#include "queldapay/city/pay_city_jiangsu.h"

#include <gtest/gtest.h>

#include <chrono>

#include "queldapay/profile/pay_error.h"
#include "sim/applets/jiangsu_applet.h"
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

constexpr const char* kSelect = "00a4040010a000000632010105215053555a484f55";
constexpr const char* kSelectFile = "00a4000002adf1";
// The third byte names the purse: 02 here and 03 in kBalance, the same keys that purses() sets.
// The final 04 asks for four bytes.
constexpr const char* kOverdrawn = "805c020204";
constexpr const char* kBalance = "805c030204";
constexpr const char* kCardFile = "00b0950000";

class PayCityJiangsuTest : public testing::SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(sim::jiangsuApplet());
  }

  // Edits stay in the installed applet, so later reader calls in the same test see them too.
  void change(const std::function<void(sim::SimDirectory&)>& edit) {
    band->updateApplet(PayCityJiangsu::aid(), [&](sim::SimApplet& applet) { edit(applet.directories[0xADF1]); });
  }
  // Sets both purses together so that no value from an earlier case is left in the other one.
  void purses(std::uint32_t overdrawn, std::uint32_t balance) {
    change([&](sim::SimDirectory& files) {
      files.purses[0x02] = overdrawn;
      files.purses[0x03] = balance;
    });
  }

  PayCityJiangsu reader;
};

TEST_F(PayCityJiangsuTest, BalanceIsThePairOfPurses) {
  struct Case {
    std::uint32_t overdrawn;
    std::uint32_t balance;
    std::optional<std::int64_t> value;  // none: overdraftBalanceBothValue with the second reply
  };
  // With one purse at zero the result is the balance minus the debt. It needs a signed 64-bit
  // value: a debt of 0xFFFFFFFF gives -4294967295, which would wrap to 1 in 32 bits. If both
  // purses hold something, neither value is chosen and the call throws.
  const Case cases[] = {
      {0, 1500, 1500},
      {0, 0, 0},
      {0, 0xFFFFFFFF, 4294967295},
      {200, 0, -200},  // overdrawn: negative, never wrapped
      {0xFFFFFFFF, 0, -4294967295},
      {200, 1500, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.overdrawn) + " / " + std::to_string(c.balance));
    purses(c.overdrawn, c.balance);
    band->clearLog();
    if (c.value) {
      EXPECT_EQ(reader.getBance(), *c.value);
    } else {
      const auto e = thrown([&] { (void)reader.getBance(); });
      EXPECT_EQ(e.kind(), PayError::Kind::overdraftBalanceBothValue);
      // 05DC is 1500, the balance purse: the conflict is known only once the second reply has
      // arrived, and that reply is the one carried.
      EXPECT_EQ(e.response(), h("000005DC9000"));
    }
    // Both purses are read in every case, even when the first already shows a debt.
    EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelect, kSelectFile, kOverdrawn, kBalance}));
  }
}

TEST_F(PayCityJiangsuTest, CardInformation) {
  const auto info = reader.getCardInformation();
  // The hex of bytes 10 to 19 without its leading digit: nineteen characters.
  EXPECT_EQ(info.number, "2150700891000259731");
  EXPECT_EQ(info.startDate, day(2022, 1, 1));
  EXPECT_EQ(info.validity, day(2032, 12, 31));
  EXPECT_EQ(info.balance, 1500);
  EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelect, kSelectFile, kCardFile, kOverdrawn, kBalance}));
}

TEST_F(PayCityJiangsuTest, CardNumberKeepsLowerCaseLettersAndLeadingZeros) {
  struct Case {
    const char* bytes;
    const char* number;
  };
  // Exactly one hex digit is dropped, whatever it is: 0 in the first two rows, F in the third. The
  // rest is kept as text, because a conversion to a number would lose the zeros and fail on
  // letters.
  for (const Case c : {Case{"0190442013579BDF0246", "190442013579bdf0246"},
                       Case{"00000000000000000001", "0000000000000000001"},
                       Case{"F0000000000000000000", "0000000000000000000"}}) {
    SCOPED_TRACE(c.bytes);
    change([&](sim::SimDirectory& files) {
      // Bytes 0 to 9 are EE, so a reader that started too early would show "ee" in the number.
      files.binaryFiles[0x15] = sim::cardFile(sim::placed(Bytes(10, 0xEE), 10, h(c.bytes)));
    });
    EXPECT_EQ(reader.getCardInformation().number, c.number);
  }
}

TEST_F(PayCityJiangsuTest, AnOverdrawnCardShowsItsDebtInTheCardInformation) {
  purses(350, 0);
  EXPECT_EQ(reader.getCardInformation().balance, -350);

  purses(350, 1500);
  band->clearLog();
  const auto e = thrown([&] { (void)reader.getCardInformation(); });
  EXPECT_EQ(e.kind(), PayError::Kind::overdraftBalanceBothValue);
  EXPECT_EQ(e.response(), h("000005DC9000"));
  // The two SELECTs, the card file and both purses: the card file was read without trouble, but no
  // partial information is returned.
  EXPECT_EQ(sentCommands().size(), 5u);
}

TEST_F(PayCityJiangsuTest, FailingRepliesCarryThemselvesAndStopTheDialogue) {
  Bytes shortFile = sim::cardFile({});
  shortFile.pop_back();  // 27 data bytes + 90 00
  // A canned reply replaces the whole answer, so the status word has to be added by hand. The
  // result is 29 bytes long, which means the missing data byte is noticed only if the status word
  // is not counted.
  shortFile.insert(shortFile.end(), {0x90, 0x00});
  struct Case {
    const char* command;
    Bytes reply;
    std::size_t balanceCommands;  // how far getBance() gets; 0: getBance() does not send it
    std::size_t infoCommands;
  };
  // The card file is read ahead of the purses only for the card information, so a failing purse is
  // reached one command later there. The last row holds a complete value but a status other than
  // 9000, and is still refused.
  const Case cases[] = {
      {kSelect, h("6A82"), 1, 1},
      {kSelectFile, h("6A82"), 2, 2},
      {kCardFile, h("6A82"), 0, 3},
      {kCardFile, shortFile, 0, 3},
      {kOverdrawn, h("6985"), 3, 4},
      {kOverdrawn, h("0A0B9000"), 3, 4},  // four bytes: the status word is no value
      {kBalance, h("6985"), 4, 5},
      {kBalance, h("000005DC6283"), 4, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    band->clearFaults();
    band->cannedReply(h(c.command), c.reply);
    // getBance() does not read the card file, so with that reply replaced it would succeed and
    // there would be no error to catch.
    if (c.balanceCommands > 0) {
      band->clearLog();
      const auto e = thrown([&] { (void)reader.getBance(); });
      EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
      EXPECT_EQ(e.response(), c.reply);
      EXPECT_EQ(sentCommands().size(), c.balanceCommands);
    }
    band->clearLog();
    const auto e = thrown([&] { (void)reader.getCardInformation(); });
    EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
    EXPECT_EQ(e.response(), c.reply);
    EXPECT_EQ(sentCommands().size(), c.infoCommands);
  }
}

TEST_F(PayCityJiangsuTest, TripsAskForTwentyThreeBytes) {
  const auto deals = reader.getDealRecords();
  ASSERT_EQ(deals.size(), 3u);
  EXPECT_EQ(deals[0].dealTime, day(2024, 3, 20) + hours(8) + minutes(15));
  EXPECT_EQ(deals[0].dealType, DealType::localConsumption);
  EXPECT_EQ(deals[1].dealAmount, 2000);
  EXPECT_EQ(deals[1].dealType, DealType::recharge);
  EXPECT_EQ(deals[2].dealTime, day(2024, 3, 18) + hours(17) + minutes(59) + seconds(45));
  // File 0x18 is in the upper bits of c4, and 17 is 23 in hex. The fourth read finds no record and
  // ends the list.
  EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelect, kSelectFile, "00b201c417", "00b202c417", "00b203c417",
                                                 "00b204c417"}));
}

TEST_F(PayCityJiangsuTest, TopUpsAskForWholeRecords) {
  const auto deals = reader.getRechargeRecords();
  ASSERT_EQ(deals.size(), 2u);
  EXPECT_EQ(deals[1].dealAmount, 1000);
  EXPECT_EQ(deals[1].dealTime, day(2024, 1, 5) + hours(10) + minutes(10) + seconds(10));
  // Here fc stands for file 0x1F, and the length is 00 where the trips use 17.
  EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelect, kSelectFile, "00b201fc00", "00b202fc00", "00b203fc00"}));
}

TEST_F(PayCityJiangsuTest, EachListKeepsItsOwnRuleAndStopsAtTen) {
  change([](sim::SimDirectory& files) {
    for (const std::uint8_t sfi : {0x18, 0x1F}) {
      auto& records = files.recordFiles[sfi];
      records.clear();
      // Record n has amount n, except that record 2 has 0. For trips, index 1 is therefore record
      // 3, and ten reads give nine entries: a skipped record is not made up for by reading an
      // eleventh.
      for (std::uint32_t n = 1; n <= 12; ++n) records.push_back(sim::transitRecord(n == 2 ? 0 : n, 0x06));
    }
  });
  const auto trips = reader.getDealRecords();
  ASSERT_EQ(trips.size(), 9u);  // the free trip is left out
  EXPECT_EQ(trips[1].dealAmount, 3);
  EXPECT_EQ(sentCommands().size(), 12u);
  EXPECT_EQ(sentHex().back(), "00b20ac417");

  band->clearLog();
  const auto topUps = reader.getRechargeRecords();
  ASSERT_EQ(topUps.size(), 10u);
  EXPECT_EQ(topUps[1].dealAmount, 0);
  for (const auto& deal : topUps) EXPECT_EQ(deal.dealType, DealType::recharge);  // type byte 06 plays no part
  EXPECT_EQ(sentCommands().size(), 12u);
}

TEST_F(PayCityJiangsuTest, RecordLoopsEndQuietlyOrLoseEverythingOnATransmitError) {
  // The sample card has three trips; refusing the third ends the loop and keeps the two before it.
  band->cannedReply(h("00B203C417"), h("6A83"));
  EXPECT_EQ(reader.getDealRecords().size(), 2u);

  band->clearFaults();
  band->clearLog();
  // This also hits the third record, the fifth transmission, but as a failed transmission: the two
  // trips already read are lost, and the count of five shows that there is no retry.
  band->failTransmitAt(2 + 3);
  const auto e = thrown([&] { (void)reader.getDealRecords(); });
  EXPECT_EQ(e.kind(), PayError::Kind::bleError);
  EXPECT_EQ(sentCommands().size(), 5u);
}

}  // namespace
}  // namespace queldapay
