/*
 * Runs one set of tests over two readers through a typed fixture, then checks the Hefei
 * card-number rule by itself. The type parameter supplies the reader, its applet and its SELECT
 * command; the fixture installs the applet, edits the files in directory 3F01 and builds expected
 * command lists that begin with the two SELECTs. Tests change the simulated card or inject a reply
 * first, then compare the reader's result or error with the log of sent commands. The log keeps
 * growing across calls, so it is cleared before a second dialogue is measured.
 */
#include "queldapay/city/pay_city_hefei.h"

#include <gtest/gtest.h>

#include "queldapay/city/pay_city_xi_an.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "sim/applets/hefei_applet.h"
#include "sim/applets/xi_an_applet.h"
#include "sim/card_data.h"
#include "support/local_day.h"
#include "support/local_text.h"
#include "support/sim_fixture.h"
#include "support/thrown.h"

namespace queldapay {
namespace {

using testing::at;
using testing::thrown;

// Hefei and Xi'an read their cards the same way; only the AID and the card-number rule differ.
struct Hefei {
  using Reader = PayCityHefei;
  static sim::SimApplet applet() { return sim::hefeiApplet(); }
  // The length byte 10 stands for sixteen, so the trailing zeros belong to the AID and must be
  // sent.
  static constexpr const char* select = "00A4040010A0000000032300869807010000000000";
};
struct XiAn {
  using Reader = PayCityXiAn;
  static sim::SimApplet applet() { return sim::xiAnApplet(); }
  static constexpr const char* select = "00A4040010A0000000037100869807010000000000";
};

// Because the base class depends on City, the typed tests reach the fixture's members only through
// this->; a bare name would not be found.
template <class City>
class HefeiFamilyTest : public testing::SimBandTest {
 protected:
  using Reader = typename City::Reader;

  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(City::applet());
  }
  // Changes the files behind 3F01.
  void editFiles(const std::function<void(sim::SimDirectory&)>& change) {
    // A failed ASSERT_TRUE leaves only this helper, not the calling test. It guards against an
    // edit that finds no applet under the reader's AID, and at() throws if the directory is absent
    // instead of adding an empty one.
    ASSERT_TRUE(band->updateApplet(Reader::aid(), [&](sim::SimApplet& a) { change(a.directories.at(0x3F01)); }));
  }
  std::vector<std::string> expected(std::initializer_list<std::string> tail) const {
    // The SELECT constants are in upper case, so they are decoded and encoded again to match the
    // lower-case text of sentHex().
    std::vector<std::string> out{hex::encode(h(City::select)), "00a40000023f01"};
    out.insert(out.end(), tail);
    return out;
  }

  Reader reader;
};

using Readers = ::testing::Types<Hefei, XiAn>;
TYPED_TEST_SUITE(HefeiFamilyTest, Readers);

TYPED_TEST(HefeiFamilyTest, BalanceIsThreeCommands) {
  // The largest 32-bit purse value: a signed 32-bit result would come back as -1. Key 0x00 is the
  // purse named by the third byte of 805c000204.
  this->editFiles([](sim::SimDirectory& d) { d.purses[0x00] = 4294967295u; });
  EXPECT_EQ(this->reader.getBance(), 4294967295);
  EXPECT_EQ(this->sentHex(), this->expected({"805c000204"}));
}

TYPED_TEST(HefeiFamilyTest, CardInformationReadsTheFileThenTheBalance) {
  const auto info = this->reader.getCardInformation();
  EXPECT_EQ(this->sentHex(), this->expected({"00b0950000", "805c000204"}));
  // The sample values differ between the two cities, so only loose properties are checked here;
  // SampleCard pins the exact ones for Hefei.
  EXPECT_FALSE(info.number.empty());
  EXPECT_GT(info.balance, 0);
  EXPECT_LT(info.startDate, info.validity);
}

TYPED_TEST(HefeiFamilyTest, TripsAndTopUpsReadUntilTheCardHasNoMore) {
  // Three trips, the second free; record 4 does not exist.
  this->editFiles([](sim::SimDirectory& d) {
    // The free trip is dropped from the list but must not end the loop: records 3 and 4 are still
    // requested, giving two trips from four reads. Type byte 06 becomes a local consumption and 02
    // a recharge.
    d.recordFiles[0x18] = {sim::transitRecord(200, 0x06, "20240302", "235959"),
                           sim::transitRecord(0, 0x06, "20240302", "081512"),
                           sim::transitRecord(5000, 0x02, "20240301", "083000")};
    d.recordFiles[0x1F] = {sim::transitRecord(0, 0x02, "20240301", "083000")};
  });
  const auto trips = this->reader.getDealRecords();
  ASSERT_EQ(trips.size(), 2u);
  EXPECT_EQ(trips[0].dealTime, at(2024, 3, 2, 23, 59, 59));
  EXPECT_EQ(trips[0].dealAmount, 200);
  EXPECT_EQ(trips[0].dealType, DealType::localConsumption);
  EXPECT_EQ(trips[1].dealTime, at(2024, 3, 1, 8, 30, 0));
  EXPECT_EQ(trips[1].dealType, DealType::recharge);
  EXPECT_EQ(this->sentHex(), this->expected({"00b201c400", "00b202c400", "00b203c400", "00b204c400"}));

  this->band->clearLog();
  const auto topUps = this->reader.getRechargeRecords();
  ASSERT_EQ(topUps.size(), 1u);  // amount 0 kept
  EXPECT_EQ(topUps[0].dealAmount, 0);
  EXPECT_EQ(topUps[0].dealType, DealType::recharge);
  EXPECT_EQ(this->sentHex(), this->expected({"00b201fc00", "00b202fc00"}));
}

// Cards carry any year from 0001 to 9999; 9999-12-31 is the usual "never expires".
TYPED_TEST(HefeiFamilyTest, DatesOfEveryYearReadBackAsTheirOwnDay) {
  this->editFiles([this](sim::SimDirectory& d) {
    // Overwrites bytes 20 to 27 only, four for the start date and four for the end date, leaving
    // the card-number bytes before them as they were.
    d.binaryFiles[0x15] = sim::placed(d.binaryFiles[0x15], 20, this->h("00010101" "99991231"));
    // Year 64 is a leap year, so 29 February exists. Reading the year as 1964 would also give a
    // valid day, which is why the full four-digit year is compared below.
    d.recordFiles[0x18] = {sim::transitRecord(100, 0x06, "00640229", "235959")};
  });
  const auto info = this->reader.getCardInformation();
  EXPECT_EQ(testing::localText(info.startDate), "0001-01-01 00:00:00");
  EXPECT_EQ(testing::localText(info.validity), "9999-12-31 00:00:00");
  const auto trips = this->reader.getDealRecords();
  ASSERT_EQ(trips.size(), 1u);
  EXPECT_EQ(testing::localText(trips[0].dealTime), "0064-02-29 23:59:59");
}

TYPED_TEST(HefeiFamilyTest, TenRecordsAtMost) {
  this->editFiles([](sim::SimDirectory& d) {
    // Twelve records are present so that the limit, not a missing record, ends the loop. The log
    // also has twelve entries, but for another reason: two SELECTs plus ten reads.
    d.recordFiles[0x18].assign(12, sim::transitRecord(100, 0x06));
  });
  EXPECT_EQ(this->reader.getDealRecords().size(), 10u);
  const auto sent = this->sentHex();
  EXPECT_EQ(sent.size(), 12u);
  EXPECT_EQ(sent.back(), "00b20ac400");
}

TYPED_TEST(HefeiFamilyTest, ShortOrEmptyRecordsEndTheLoop) {
  // 21 and 22 data bytes would have their time read from the status word; zero data is no record.
  for (const auto& last : {Bytes(21, 0x11), Bytes(22, 0x11), Bytes(23, 0x00)}) {
    SCOPED_TRACE(last.size());
    this->band->clearLog();
    // Record 1 is good and record 2 is the bad one, so one top-up survives and the log holds two
    // SELECTs and two reads. With its status word, a 21-byte record makes a 23-byte reply, as long
    // as a whole record, so the length has to be judged on the data alone.
    this->editFiles([&](sim::SimDirectory& d) { d.recordFiles[0x1F] = {sim::transitRecord(100, 0x02), last}; });
    EXPECT_EQ(this->reader.getRechargeRecords().size(), 1u);
    EXPECT_EQ(this->sentHex().size(), 4u);
  }
}

TYPED_TEST(HefeiFamilyTest, TransmitErrorInTheRecordLoopLosesTheList) {
  this->editFiles([](sim::SimDirectory& d) { d.recordFiles[0x18].assign(10, sim::transitRecord(100, 0x06)); });
  // Transmission 7 is the read of record 5. Four good records are already in hand by then, yet the
  // call must throw and not return a partial list. The failed command itself is logged, hence
  // seven entries.
  this->band->failTransmitAt(2 + 5, PlatformError{"band", 9, {}});
  const auto e = thrown([&] { (void)this->reader.getDealRecords(); });
  ASSERT_EQ(e.kind(), PayError::Kind::bleError);
  EXPECT_EQ(e.error()->platformError()->code, 9);
  EXPECT_EQ(this->sentHex().size(), 7u);
}

TYPED_TEST(HefeiFamilyTest, FailingRepliesAreRaisedAndStopTheDialogue) {
  struct Case {
    const char* name;
    const char* command;  // the command whose reply is replaced
    const char* reply;
    std::size_t commands;  // sent by getCardInformation before it stops
  };
  // The count is the position of the replaced command in the sequence SELECT, 3F01, card file,
  // balance.
  const Case cases[] = {
      {"applet missing", TypeParam::select, "6A82", 1},
      {"no 3F01", "00A40000023F01", "6A82", 2},
      {"card file refused", "00B0950000", "6982", 3},
      {"balance refused", "805C000204", "6985", 4},
      {"balance reply too short", "805C000204", "0A0B9000", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous row's reply, which would otherwise stop the dialogue at an earlier
    // command.
    this->band->clearFaults();
    this->band->clearLog();
    this->band->cannedReply(this->h(c.command), this->h(c.reply));
    const auto e = thrown([&] { (void)this->reader.getCardInformation(); });
    EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
    EXPECT_EQ(e.response(), this->h(c.reply));
    EXPECT_EQ(this->sentHex().size(), c.commands);
  }

  // A card file of 27 data bytes fails; no GET BALANCE follows.
  this->band->clearFaults();
  this->band->clearLog();
  // The end date occupies bytes 24 to 27, so 27 bytes cut off its last one. Together with the
  // status word the reply is 29 bytes long, and a check on the total length would let it through.
  this->editFiles([](sim::SimDirectory& d) { d.binaryFiles[0x15].resize(27); });
  EXPECT_EQ(thrown([&] { (void)this->reader.getCardInformation(); }).kind(), PayError::Kind::errorApduResponse);
  EXPECT_EQ(this->sentHex(), this->expected({"00b0950000"}));

  // The select step fails the same way for every reading operation.
  this->band->clearLog();
  this->band->cannedReply(this->h(TypeParam::select), this->h("6A82"));
  EXPECT_EQ(thrown([&] { (void)this->reader.getBance(); }).response(), this->h("6A82"));
  EXPECT_EQ(thrown([&] { (void)this->reader.getDealRecords(); }).response(), this->h("6A82"));
  EXPECT_EQ(thrown([&] { (void)this->reader.getRechargeRecords(); }).response(), this->h("6A82"));
  // Three calls with one command each: nothing follows a refused SELECT.
  EXPECT_EQ(this->sentHex().size(), 3u);
}

// Card-file bytes 10 to 19 and what the Hefei rule makes of them.
class HefeiNumberTest : public testing::SimBandTest {};

TEST_F(HefeiNumberTest, NumberIsTheDecimalOfBytes16To19) {
  struct Case {
    const char* bytes10to19;
    const char* number;
  };
  // The four bytes are an unsigned big-endian number: 00001F40 is 4096 + 3840 + 64 = 8000. Leading
  // zeros are not kept, and zero itself gives "0", not an empty string.
  const Case cases[] = {
      {"000000000000" "00001F40", "8000"},
      {"FFFFFFFFFFFF" "00001F40", "8000"},  // bytes 10 to 15 do not count
      {"000000000000" "00000000", "0"},
      {"000000000000" "FFFFFFFF", "4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes10to19);
    auto applet = sim::hefeiApplet();
    applet.directories.at(0x3F01).binaryFiles[0x15] =
        sim::placed(applet.directories.at(0x3F01).binaryFiles[0x15], 10, h(c.bytes10to19));
    // A fresh applet is installed for each row under the same AID, so this one has to replace the
    // one from the row before.
    band->installApplet(applet);
    EXPECT_EQ(PayCityHefei().getCardInformation().number, c.number);
  }
}

TEST_F(HefeiNumberTest, SampleCard) {
  band->installApplet(sim::hefeiApplet());
  const auto info = PayCityHefei().getCardInformation();
  EXPECT_EQ(info.number, "31000123");
  EXPECT_EQ(info.startDate, at(2019, 1, 1));
  EXPECT_EQ(info.validity, at(2029, 12, 31));
  EXPECT_EQ(info.balance, 5230);
}

}  // namespace
}  // namespace queldapay
