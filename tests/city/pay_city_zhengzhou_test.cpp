/*
 * Checks the Zhengzhou reader against a simulated applet, comparing decoded values and the exact
 * command sequence. The reader selects the applet and its directory, then reads the card file
 * before the balance, or walks record files one after the other. Trips are spread over a local and
 * a remote file, and top-ups have a third file. Tests either edit the applet's directory through
 * `change` or override single replies, and clear the log between steps so that each comparison
 * covers one operation.
 */
#include "queldapay/city/pay_city_zhengzhou.h"

#include <gtest/gtest.h>

#include "queldapay/profile/pay_error.h"
#include "sim/applets/zhengzhou_applet.h"
#include "support/local_day.h"
#include "support/sim_fixture.h"
#include "support/thrown.h"

namespace queldapay {
namespace {

using testing::day;
using testing::thrown;

Bytes h(std::string_view text) { return hex::literal(text); }

const Bytes kSelectApplet = h("00A4040009A0000053425A5A4854");
const Bytes kSelectFile = h("00A40000021001");
const Bytes kBalance = h("805C000204");
const Bytes kCardFile = h("00B0950000");

// `p2AndLe` holds the last two command bytes, so record 2 with "8400" becomes 00B2028400. P2
// carries the file identifier shifted left by three bits, plus 4: C4 is file 18, 84 is file 10 and
// D4 is file 1A.
Bytes readRecord(int n, std::string_view p2AndLe) {
  Bytes command = h("00B2");
  command.push_back(static_cast<std::uint8_t>(n));
  const auto tail = h(p2AndLe);
  command.insert(command.end(), tail.begin(), tail.end());
  return command;
}

// `first` to `last` of one record file, in order.
std::vector<Bytes> records(std::string_view p2AndLe, int first, int last) {
  // `last` is included. Expected sequences therefore count the read that hits the missing record,
  // one more than the records present.
  std::vector<Bytes> out;
  for (int n = first; n <= last; ++n) out.push_back(readRecord(n, p2AndLe));
  return out;
}

std::vector<Bytes> concat(std::initializer_list<std::vector<Bytes>> parts) {
  std::vector<Bytes> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

class PayCityZhengzhouTest : public testing::SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(sim::zhengzhouApplet());
  }
  void change(const std::function<void(sim::SimDirectory&)>& edit) {
    // Edits directory 1001, the one `kSelectFile` selects, so changes are visible to the reader's
    // next read.
    ASSERT_TRUE(band->updateApplet(PayCityZhengzhou::aid(), [&](sim::SimApplet& a) { edit(a.directories[0x1001]); }));
  }

  PayCityZhengzhou reader;
};

TEST_F(PayCityZhengzhouTest, BalanceSendsThreeCommands) {
  EXPECT_EQ(reader.getBance(), 3260);
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile, kBalance}));
}

// The status word of GET BALANCE is tested like every other reader's, and the length rule counts it.
TEST_F(PayCityZhengzhouTest, BalanceReplies) {
  struct Case {
    const char* reply;
    std::optional<std::int64_t> balance;  // none: errorApduResponse carrying the reply
  };
  // 000003E8 is 1000. In the last row only two data bytes precede the status; counting all four
  // bytes as data would yield 102400 instead of an error. The 6283 row holds a well-formed 500
  // that must still be refused.
  const Case cases[] = {
      {"000003E89000", 1000},
      {"FFFFFFFF9000", 4294967295},
      {"000001F46283", std::nullopt},  // a warning is no balance
      {"6A82", std::nullopt},
      {"00019000", std::nullopt},  // the status word is not a balance
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    band->cannedReply(kBalance, h(c.reply));
    band->clearLog();
    if (c.balance) {
      EXPECT_EQ(reader.getBance(), *c.balance);
    } else {
      const auto e = thrown([&] { (void)reader.getBance(); });
      EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
      EXPECT_EQ(e.response(), h(c.reply));
    }
    // Holds for good and bad replies alike: the balance is asked for once and never retried.
    EXPECT_EQ(sentCommands().size(), 3u);
  }
}

TEST_F(PayCityZhengzhouTest, CardInformation) {
  // The card file comes before the balance here, so a bad card file ends the operation without a
  // balance command.
  const auto info = reader.getCardInformation();
  EXPECT_EQ(info.number, "4108002790356c0b");
  EXPECT_EQ(info.startDate, day(2020, 6, 1));
  EXPECT_EQ(info.validity, day(2030, 5, 31));
  EXPECT_EQ(info.balance, 3260);
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile, kCardFile, kBalance}));
}

TEST_F(PayCityZhengzhouTest, CardNumberIsTheLowerCaseHexOfBytes12To19) {
  struct Case {
    const char* bytes;
    const char* number;
  };
  const Case cases[] = {
      {"4108002790356C0B", "4108002790356c0b"},
      {"0000000000000001", "0000000000000001"},
      {"FFFFFFFFFFFFFFFF", "ffffffffffffffff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Twelve EE bytes fill the space before the number, so a reader starting at a wrong offset
    // would show "ee" in the result.
    change([&](sim::SimDirectory& d) { d.binaryFiles[0x15] = sim::cardFile(sim::placed(Bytes(12, 0xEE), 12, h(c.bytes))); });
    EXPECT_EQ(reader.getCardInformation().number, c.number);
  }
}

TEST_F(PayCityZhengzhouTest, ShortOrFailingCardFileStopsBeforeTheBalance) {
  // Twelve filler bytes, eight number bytes and two dates of four bytes make 28, that is 56 hex
  // digits. Cutting at 54 digits drops the last byte of the end date. The third reply is long
  // enough and fails on its status alone.
  const std::string full = "000000000000000000000000" "4108002790356C0B" "20200601" "20300531";
  const std::string replies[] = {
      "4108002790356C0B9000",         // far too short
      full.substr(0, 54) + "9000",    // one data byte short: 29 bytes with the status word
      full + "6A82",
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply);
    band->cannedReply(kCardFile, h(reply));
    band->clearLog();
    const auto e = thrown([&] { (void)reader.getCardInformation(); });
    EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
    EXPECT_EQ(e.response(), h(reply));
    EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile, kCardFile}));
  }
  // Exactly 28 data bytes and the status word pass.
  band->cannedReply(kCardFile, h(full + "9000"));
  EXPECT_EQ(reader.getCardInformation().validity, day(2030, 5, 31));
}

TEST_F(PayCityZhengzhouTest, RefusedBalanceDropsTheCardData) {
  // The number and dates have been read by now, but no partly filled result is returned: the
  // caller gets only the exception.
  band->cannedReply(kBalance, h("6985"));
  EXPECT_EQ(thrown([&] { (void)reader.getCardInformation(); }).response(), h("6985"));
}

TEST_F(PayCityZhengzhouTest, TripsComeFromTheLocalFileThenTheRemoteOne) {
  const auto deals = reader.getDealRecords();
  ASSERT_EQ(deals.size(), 5u);
  const std::int64_t amounts[] = {200, 200, 150, 300, 250};
  // The first three trips are the local file's, the other two the remote file's. The lists are
  // joined file by file and not sorted by time.
  for (std::size_t i = 0; i < deals.size(); ++i) {
    EXPECT_EQ(deals[i].dealAmount, amounts[i]);
    EXPECT_EQ(deals[i].dealType, i < 3 ? DealType::localConsumption : DealType::remoteConsumption);
  }
  EXPECT_EQ(deals[0].dealTime, day(2024, 5, 12) + std::chrono::hours(17) + std::chrono::minutes(30) + std::chrono::seconds(10));
  // Each file is read up to its first missing record.
  EXPECT_EQ(sentCommands(), concat({{kSelectApplet, kSelectFile}, records("C400", 1, 4), records("8400", 1, 3)}));
}

// The file says what a trip is: the record's own type byte is never read.
TEST_F(PayCityZhengzhouTest, TypeByteIsIgnored) {
  // 02, 01 and 0B are codes that the shared `tripRule` turns into top-ups. A reader using that
  // rule here would fail on them.
  for (const std::uint8_t type : {0x02, 0x01, 0x0B, 0x06}) {
    SCOPED_TRACE(static_cast<int>(type));
    change([&](sim::SimDirectory& d) {
      d.recordFiles[0x18] = {sim::transitRecord(100, type)};
      d.recordFiles[0x10] = {sim::transitRecord(250, type)};
    });
    const auto deals = reader.getDealRecords();
    ASSERT_EQ(deals.size(), 2u);
    EXPECT_EQ(deals[0].dealType, DealType::localConsumption);
    EXPECT_EQ(deals[1].dealType, DealType::remoteConsumption);
  }
}

TEST_F(PayCityZhengzhouTest, TripsOfAmountZeroAreLeftOutAndAFailingFileEndsOnlyItself) {
  // The zero amount in local record 2 is dropped from the list but does not end the loop, so
  // record 3 is still asked for.
  change([](sim::SimDirectory& d) {
    d.recordFiles[0x18] = {sim::transitRecord(100, 0x06), sim::transitRecord(0, 0x06)};
    d.recordFiles[0x10] = {sim::transitRecord(250, 0x06)};
  });
  auto deals = reader.getDealRecords();
  ASSERT_EQ(deals.size(), 2u);
  EXPECT_EQ(deals[0].dealAmount, 100);
  EXPECT_EQ(deals[1].dealAmount, 250);
  EXPECT_EQ(sentCommands(), concat({{kSelectApplet, kSelectFile}, records("C400", 1, 3), records("8400", 1, 2)}));

  // A failing first local record moves straight on to the remote file.
  band->cannedReply(readRecord(1, "C400"), h("6A83"));
  band->clearLog();
  deals = reader.getDealRecords();
  ASSERT_EQ(deals.size(), 1u);
  EXPECT_EQ(deals[0].dealType, DealType::remoteConsumption);
  EXPECT_EQ(sentCommands(), concat({{kSelectApplet, kSelectFile}, records("C400", 1, 1), records("8400", 1, 2)}));
}

TEST_F(PayCityZhengzhouTest, TenRecordsInEachFileAreTheLimit) {
  change([](sim::SimDirectory& d) {
    // Twelve records exceed the limit, so the loop has to stop by count and not at a missing
    // record. The count starts afresh for the second file, which gives 20 trips.
    d.recordFiles[0x18] = std::vector<Bytes>(12, sim::transitRecord(100, 0x06));
    d.recordFiles[0x10] = std::vector<Bytes>(12, sim::transitRecord(200, 0x06));
  });
  EXPECT_EQ(reader.getDealRecords().size(), 20u);
  EXPECT_EQ(sentCommands(), concat({{kSelectApplet, kSelectFile}, records("C400", 1, 10), records("8400", 1, 10)}));
}

TEST_F(PayCityZhengzhouTest, TransmitErrorInTheRemoteFileLosesEveryTrip) {
  // Two SELECTs, four local reads and two remote ones make this the eighth transmission. The three
  // local trips are lost with it, unlike after an error status, which ends just the one file.
  band->failTransmitAt(2 + 4 + 2, PlatformError{"band", 7, {}});  // remote record 2
  const auto e = thrown([&] { (void)reader.getDealRecords(); });
  EXPECT_EQ(e.kind(), PayError::Kind::bleError);
  EXPECT_EQ(sentCommands().back(), readRecord(2, "8400"));
}

TEST_F(PayCityZhengzhouTest, TopUpsComeFromTheirOwnFileAmountZeroIncluded) {
  auto deals = reader.getRechargeRecords();
  ASSERT_EQ(deals.size(), 2u);
  EXPECT_EQ(deals[0].dealAmount, 5000);
  EXPECT_EQ(deals[1].dealAmount, 2000);
  EXPECT_EQ(sentCommands(), concat({{kSelectApplet, kSelectFile}, records("D400", 1, 3)}));

  // Neither the zero amount nor the type bytes 06 and 09 matter in this file: its records are all
  // reported as top-ups.
  change([](sim::SimDirectory& d) { d.recordFiles[0x1A] = {sim::transitRecord(0, 0x06), sim::transitRecord(300, 0x09)}; });
  deals = reader.getRechargeRecords();
  ASSERT_EQ(deals.size(), 2u);
  EXPECT_EQ(deals[0].dealAmount, 0);
  for (const auto& deal : deals) EXPECT_EQ(deal.dealType, DealType::recharge);
}

TEST_F(PayCityZhengzhouTest, FailingSelectSendsNothingMore) {
  // The failing SELECT is raised as an error, not returned as an empty list, so callers can tell
  // it from a card without top-ups.
  band->cannedReply(kSelectFile, h("6A82"));
  EXPECT_EQ(thrown([&] { (void)reader.getRechargeRecords(); }).response(), h("6A82"));
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectFile}));
}

}  // namespace
}  // namespace queldapay
