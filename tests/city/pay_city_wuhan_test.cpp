/*
 * Runs the Wuhan reader against a simulated card applet and checks both what it returns and the
 * exact commands the card received. The fixture installs the sample applet before each test, and
 * tests then bend it through `change`, canned replies or transmit faults. Command order is part of
 * the contract: the balance is read without a PIN, while the card file and the trip records are
 * asked for only after VERIFY. The PIN is a static setting of the reader, so it outlives a test
 * and has to be put back in `TearDown`.
 */
#include "queldapay/city/pay_city_wuhan.h"

#include <gtest/gtest.h>

#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/applets/wuhan_applet.h"
#include "support/local_day.h"
#include "support/sim_fixture.h"
#include "support/thrown.h"

namespace queldapay {
namespace {

using testing::day;
using testing::thrown;

Bytes h(std::string_view text) { return hex::literal(text); }

const Bytes kSelectApplet = h("00A4040009A0000053425748544B");
const Bytes kSelectFile = h("00A40000021001");
const Bytes kBalance = h("805C000204");
// Length 03, then the PIN 580729 packed two digits to a byte.
const Bytes kVerify = h("0020000003580729");
// P1 is 80 plus the short file identifier 15, so this reads the file that tests replace under
// `binaryFiles[0x15]`.
const Bytes kCardFile = h("00B0950000");

// P2 C4 is the file identifier 18 shifted left by three bits, plus 4 for "P1 is a record number".
// Le 17 asks for 23 bytes.
Bytes readRecord(int n) { return {0x00, 0xB2, static_cast<std::uint8_t>(n), 0xC4, 0x17}; }

class PayCityWuhanTest : public testing::SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(sim::wuhanApplet());
  }
  void TearDown() override {
    PayCityWuhan::setPin("580729");
    SimBandTest::TearDown();
  }
  void change(const std::function<void(sim::SimApplet&)>& edit) {
    // A fatal assertion leaves only this helper, so after a failed edit the calling test still
    // runs on, with the applet unchanged.
    ASSERT_TRUE(band->updateApplet(PayCityWuhan::aid(), edit));
  }

  PayCityWuhan reader;
};

// The card number is never printed, not even with debug printing on.
TEST_F(PayCityWuhanTest, DebugPrintingShowsNothingOfTheCardNumber) {
  PayTransmit::shared().setDebugPrinting(true);
  ::testing::internal::CaptureStdout();
  const auto info = reader.getCardInformation();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // Switched off before the checks, because the flag sits in the shared transmit object and would
  // carry over into later tests.
  PayTransmit::shared().setDebugPrinting(false);
  EXPECT_EQ(info.number, "020481642");
  EXPECT_EQ(printed, "");
}

TEST_F(PayCityWuhanTest, BalanceNeedsNoPin) {
  EXPECT_EQ(reader.getBance(), 1880);
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile, kBalance}));
}

TEST_F(PayCityWuhanTest, CardInformationReadsTheBalanceFirstThenPresentsThePin) {
  const auto info = reader.getCardInformation();
  EXPECT_EQ(info.number, "020481642");
  EXPECT_EQ(info.startDate, day(2021, 3, 1));
  EXPECT_EQ(info.validity, day(2031, 2, 28));
  EXPECT_EQ(info.balance, 1880);
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile, kBalance, kVerify, kCardFile}));
}

TEST_F(PayCityWuhanTest, TripsArePrecededByOneVerify) {
  // Three trips cost four reads: the loop learns where the file ends only from the reply to record
  // 4.
  const auto deals = reader.getDealRecords();
  ASSERT_EQ(deals.size(), 3u);
  EXPECT_EQ(deals[0].dealAmount, 200);
  EXPECT_EQ(deals[0].dealType, DealType::localConsumption);
  EXPECT_EQ(deals[1].dealType, DealType::recharge);  // type 02
  EXPECT_EQ(deals[0].dealTime, day(2024, 6, 5) + std::chrono::hours(7) + std::chrono::minutes(58) + std::chrono::seconds(30));
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile, kVerify, readRecord(1), readRecord(2),
                                                readRecord(3), readRecord(4)}));
}

// The PIN is the reader's setting: another value goes into the VERIFY, and a card that refuses it
// stops the operation before anything the PIN guards is read.
TEST_F(PayCityWuhanTest, ThePinSettingIsWhatTheCardIsShown) {
  PayCityWuhan::setPin("123456");
  const auto trips = thrown([&] { (void)reader.getDealRecords(); });
  EXPECT_EQ(trips.kind(), PayError::Kind::errorApduResponse);
  EXPECT_EQ(trips.response(), h("63C2"));
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile, h("0020000003123456")}));

  // Clearing the log does not reset the card's try counter, so the second wrong PIN gets 63C1
  // where the first got 63C2.
  band->clearLog();
  // Here the balance has already been read when the PIN is refused; the exception discards it.
  EXPECT_EQ(thrown([&] { (void)reader.getCardInformation(); }).response(), h("63C1"));
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile, kBalance, h("0020000003123456")}));

  // A card whose PIN was changed accordingly reads again.
  change([](sim::SimApplet& a) { a.pin = h("123456"); });
  EXPECT_EQ(reader.getDealRecords().size(), 3u);
}

TEST_F(PayCityWuhanTest, RefusedBalanceStopsBeforeTheVerify) {
  band->cannedReply(kBalance, h("6A82"));
  EXPECT_EQ(thrown([&] { (void)reader.getCardInformation(); }).response(), h("6A82"));
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile, kBalance}));
}

// The printed number: the last nine digits of bytes 0 to 7, plus their exclusive or modulo 10,
// padded to nine digits.
TEST_F(PayCityWuhanTest, CardNumberFromTheLogicalNumber) {
  struct Case {
    const char* logical;
    const char* number;  // empty: errorApduResponse carrying the card file
  };
  // First row: the nine digits 020481639 have the exclusive or 3, and 20481639 + 3 gives
  // 020481642. The two rows without a number hold a hex letter among those nine digits.
  const Case cases[] = {
      {"0000000020481639", "020481642"},   // xor 3
      {"FFFFFFF020481639", "020481642"},   // the first seven digits are not looked at
      {"0000000000000019", "000000027"},   // 19 + 8: added, not appended
      {"0000000123456789", "123456790"},   // xor 1
      {"0000000999999990", "999999990"},   // xor 0
      {"0000000999999999", "1000000008"},  // ten digits are kept whole
      {"0000000020481A39", ""},
      {"000000002048163F", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logical);
    const auto file = sim::cardFile(h(c.logical), "20210301", "20310228");
    change([&](sim::SimApplet& a) { a.directories[0x1001].binaryFiles[0x15] = file; });
    if (*c.number != '\0') {
      EXPECT_EQ(reader.getCardInformation().number, c.number);
    } else {
      // The status word is 9000 here, so the refusal comes from the digits alone, and the error
      // still carries the whole reply including that status.
      auto reply = file;
      reply.push_back(0x90);
      reply.push_back(0x00);
      const auto e = thrown([&] { (void)reader.getCardInformation(); });
      EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
      EXPECT_EQ(e.response(), reply);
    }
  }
}

TEST_F(PayCityWuhanTest, ShortCardFileIsRefused) {
  const std::string reply = "0000000020481639" + std::string(38, '0') + "9000";  // 27 data bytes
  band->cannedReply(kCardFile, h(reply));
  EXPECT_EQ(thrown([&] { (void)reader.getCardInformation(); }).response(), h(reply));
}

TEST_F(PayCityWuhanTest, TripLoopEndsAtAFailingRecordAndATransmitErrorLosesIt) {
  // An error status merely ends the list and keeps record 1, whereas the transmit error below
  // throws away the records read before it.
  band->cannedReply(readRecord(2), h("6A83"));
  EXPECT_EQ(reader.getDealRecords().size(), 1u);
  EXPECT_EQ(sentCommands().back(), readRecord(2));

  band->clearFaults();
  band->clearLog();
  // Two SELECTs and the VERIFY come first, so the sixth transmission is record 3.
  band->failTransmitAt(3 + 3);  // record 3
  EXPECT_EQ(thrown([&] { (void)reader.getDealRecords(); }).kind(), PayError::Kind::bleError);
}

TEST_F(PayCityWuhanTest, NoTopUpsAndTheCardIsNotAsked) {
  // With the band released first, the empty list must still come back without an exception.
  releaseBand();
  EXPECT_TRUE(reader.getRechargeRecords().empty());
}

}  // namespace
}  // namespace queldapay
