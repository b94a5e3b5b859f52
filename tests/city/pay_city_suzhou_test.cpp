#include "queldapay/city/pay_city_suzhou.h"

#include <gtest/gtest.h>

#include <chrono>

#include "queldapay/profile/pay_error.h"
#include "sim/applets/suzhou_applet.h"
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

constexpr const char* kSelect = "00a4040008535558494e2e4d46";
constexpr const char* kSelectFile = "00a4000002df01";
constexpr const char* kVerify = "0020000003580729";
constexpr const char* kBalance = "805c000104";
constexpr const char* kCardFile = "00b0950000";

class PayCitySuzhouTest : public testing::SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(sim::suzhouApplet());
  }
  void TearDown() override {
    PayCitySuzhou::setVerifyPin("580729");
    SimBandTest::TearDown();
  }

  void answer(std::string_view command, std::string_view reply) { band->cannedReply(h(command), h(reply)); }

  PayCitySuzhou reader;
};

TEST_F(PayCitySuzhouTest, BalanceVerifiesThePinInDf01First) {
  EXPECT_EQ(reader.getBance(), 4120);
  EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelect, kSelectFile, kVerify, kBalance}));
}

TEST_F(PayCitySuzhouTest, CardInformationReadsTheCardFileBeforeThePin) {
  const auto info = reader.getCardInformation();
  EXPECT_EQ(info.number, "3100512000123456");
  EXPECT_EQ(info.startDate, day(2020, 3, 1));
  EXPECT_EQ(info.validity, day(2030, 2, 28));
  EXPECT_EQ(info.balance, 4120);
  // Five commands, whatever the count elsewhere: the card file needs no PIN.
  EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelect, kSelectFile, kCardFile, kVerify, kBalance}));
}

TEST_F(PayCitySuzhouTest, CardNumberIsTheHexOfTheFirstEightBytes) {
  band->updateApplet(PayCitySuzhou::aid(), [](sim::SimApplet& applet) {
    applet.directories[0xDF01].binaryFiles[0x15] = sim::cardFile(h("00AB00CDEF000001FFFF"));
  });
  EXPECT_EQ(reader.getCardInformation().number, "00ab00cdef000001");
}

TEST_F(PayCitySuzhouTest, TripsAfterThePin) {
  const auto deals = reader.getDealRecords();
  ASSERT_EQ(deals.size(), 4u);
  EXPECT_EQ(deals[0].dealTime, day(2024, 3, 5) + hours(17) + minutes(35) + seconds(12));
  EXPECT_EQ(deals[0].dealAmount, 200);
  EXPECT_EQ(deals[0].dealType, DealType::localConsumption);
  EXPECT_EQ(deals[2].dealAmount, 3000);
  EXPECT_EQ(deals[2].dealType, DealType::recharge);
  EXPECT_EQ(deals[3].dealTime, day(2024, 3, 3) + hours(12) + minutes(15) + seconds(30));
  // The fifth record is missing (6A 83) and ends the list.
  EXPECT_EQ(sentHex(), (std::vector<std::string>{kSelect, kSelectFile, kVerify, "00b201c400", "00b202c400",
                                                 "00b203c400", "00b204c400", "00b205c400"}));
}

TEST_F(PayCitySuzhouTest, TenRecordsAtMostAndFreeTripsLeftOut) {
  band->updateApplet(PayCitySuzhou::aid(), [](sim::SimApplet& applet) {
    auto& records = applet.directories[0xDF01].recordFiles[0x18];
    records.clear();
    for (std::uint32_t n = 1; n <= 12; ++n) records.push_back(sim::transitRecord(n == 2 ? 0 : n, 0x06));
  });
  const auto deals = reader.getDealRecords();
  ASSERT_EQ(deals.size(), 9u);
  EXPECT_EQ(deals[1].dealAmount, 3);
  EXPECT_EQ(sentCommands().size(), 13u);
  EXPECT_EQ(sentHex().back(), "00b20ac400");
}

TEST_F(PayCitySuzhouTest, ATransmitErrorInTheRecordLoopLosesTheList) {
  band->failTransmitAt(3 + 4, PlatformError{"band", 7, {}});
  const auto e = thrown([&] { (void)reader.getDealRecords(); });
  EXPECT_EQ(e.kind(), PayError::Kind::bleError);
  EXPECT_EQ(sentCommands().size(), 7u);
}

TEST_F(PayCitySuzhouTest, TopUpListIsEmptyAndSendsNothing) {
  EXPECT_TRUE(reader.getRechargeRecords().empty());
  EXPECT_TRUE(sentCommands().empty());
  releaseBand();  // no channel at all
  EXPECT_TRUE(reader.getRechargeRecords().empty());
}

TEST_F(PayCitySuzhouTest, TheVerifyCarriesThePinSetting) {
  PayCitySuzhou::setVerifyPin("012345");
  band->updateApplet(PayCitySuzhou::aid(), [](sim::SimApplet& applet) { applet.pin = Bytes{0x01, 0x23, 0x45}; });
  EXPECT_EQ(reader.getBance(), 4120);
  EXPECT_EQ(sentHex()[2], "0020000003012345");
}

TEST_F(PayCitySuzhouTest, ARefusedPinEndsEveryReadWithTheVerifyReply) {
  PayCitySuzhou::setVerifyPin("111111");
  struct Case {
    const char* name;
    std::function<void(PayCitySuzhou&)> read;
    std::size_t commands;
  };
  const Case cases[] = {
      {"balance", [](PayCitySuzhou& r) { (void)r.getBance(); }, 3},
      {"card information", [](PayCitySuzhou& r) { (void)r.getCardInformation(); }, 4},
      {"trips", [](PayCitySuzhou& r) { (void)r.getDealRecords(); }, 3},
  };
  int triesLeft = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    band->clearLog();
    const auto e = thrown([&] { c.read(reader); });
    EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
    EXPECT_EQ(e.response(), (Bytes{0x63, static_cast<std::uint8_t>(0xC0 | triesLeft--)}));
    EXPECT_EQ(sentCommands().size(), c.commands);
    EXPECT_EQ(sentHex().back(), "0020000003111111");
  }
}

TEST_F(PayCitySuzhouTest, FailingRepliesCarryThemselvesAndStopTheDialogue) {
  struct Case {
    const char* command;
    const char* reply;
    std::size_t balanceCommands;  // how far getBance() gets
    std::size_t infoCommands;     // how far getCardInformation() gets
  };
  const Case cases[] = {
      {kSelect, "6A82", 1, 1},
      {kSelectFile, "6A82", 2, 2},
      {kVerify, "6983", 3, 4},
      {kBalance, "6985", 4, 5},
      {kBalance, "0A0B9000", 4, 5},  // four bytes: the status word is no balance
      {kBalance, "000010", 4, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " -> " + c.reply);
    band->clearFaults();
    answer(c.command, c.reply);
    band->clearLog();
    auto e = thrown([&] { (void)reader.getBance(); });
    EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
    EXPECT_EQ(e.response(), h(c.reply));
    EXPECT_EQ(sentCommands().size(), c.balanceCommands);

    band->clearLog();
    e = thrown([&] { (void)reader.getCardInformation(); });
    EXPECT_EQ(e.response(), h(c.reply));
    EXPECT_EQ(sentCommands().size(), c.infoCommands);
  }
}

TEST_F(PayCitySuzhouTest, BalanceIsUnsigned) {
  answer(kBalance, "800000009000");
  EXPECT_EQ(reader.getBance(), 2147483648);
  answer(kBalance, "FFFFFFFF9000");
  EXPECT_EQ(reader.getBance(), 4294967295);
}

TEST_F(PayCitySuzhouTest, AShortCardFileSendsNeitherPinNorBalance) {
  Bytes file = sim::cardFile({});
  file.pop_back();  // 27 data bytes + 90 00
  file.insert(file.end(), {0x90, 0x00});
  band->cannedReply(h(kCardFile), file);
  const auto e = thrown([&] { (void)reader.getCardInformation(); });
  EXPECT_EQ(e.response(), file);
  EXPECT_EQ(sentHex().back(), kCardFile);
}

}  // namespace
}  // namespace queldapay
