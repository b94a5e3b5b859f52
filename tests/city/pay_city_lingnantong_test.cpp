#include "queldapay/city/pay_city_lingnantong.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "city/city_protocol.h"
#include "queldapay/profile/pay_error.h"
#include "sim/applets/lingnantong_applet.h"
#include "support/local_day.h"
#include "support/sim_fixture.h"
#include "support/thrown.h"

namespace queldapay {
namespace {

using testing::day;
using testing::thrown;

Bytes h(std::string_view text) { return hex::literal(text); }

const Bytes kSelectApplet = h("00A40400085943542E55534552");
const Bytes kSelectDDF = h("00A4000002DDF1");
const Bytes kSelectADF = h("00A4000002ADF3");
const Bytes kCardFile = h("00B0950058");
const Bytes kBalance = h("805C000204");

Bytes readRecord(int n) { return {0x00, 0xB2, static_cast<std::uint8_t>(n), 0xC4, 0x17}; }

TEST(PayCityLingnantongCity, StartsAsGuangzhouInAFreshProcess) {
  // Other tests in this binary write the sub-city; the "threadsafe" style re-runs this test alone in
  // a new process, where nothing has touched it yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(PayCityLingnantong::city() == CityLingnantong::guangzhou ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(PayCityLingnantong::cityName() == "广州" && PayCityLingnantong::cityCode() == "0020" ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST(PayCityLingnantongCity, KeepsTheLastValueWritten) {
  PayCityLingnantong::setCity(CityLingnantong::taizhou);
  EXPECT_EQ(PayCityLingnantong::city(), CityLingnantong::taizhou);
  PayCityLingnantong::setCity(CityLingnantong::yunfu);
  EXPECT_EQ(PayCityLingnantong::city(), CityLingnantong::yunfu);
}

// Name and code follow the current sub-city on every call; the rest is the catalog's Lingnantong data.
TEST(PayCityLingnantongStatics, FollowTheCurrentSubCity) {
  for (const auto& entry : PayCity::allLingnantong()) {
    SCOPED_TRACE(entry.code);
    PayCityLingnantong::setCity(*entry.city.sub());
    EXPECT_EQ(PayCityLingnantong::cityName(), entry.name);
    EXPECT_EQ(PayCityLingnantong::cityCode(), entry.code);
    EXPECT_EQ(PayCityLingnantong::aid(), entry.aid);
    EXPECT_EQ(PayCityLingnantong::tamsaCardName(), entry.tamsaName);
    EXPECT_EQ(PayCityLingnantong::tamsaFetchModel(), entry.tamsaFetchModel);
  }
  EXPECT_EQ(PayCityLingnantong::aid(), h("5943542E55534552"));
  EXPECT_EQ(PayCityLingnantong::tamsaCardName(), "LNT");
  EXPECT_EQ(PayCityLingnantong::tamsaFetchModel(), "SYNC");
  PayCityLingnantong::setCity(CityLingnantong::guangzhou);
  EXPECT_EQ(PayCityLingnantong::cityName(), "广州");
  EXPECT_EQ(PayCityLingnantong::cityCode(), "0020");
}

class PayCityLingnantongTest : public testing::SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(sim::lingnantongApplet());
  }
  void TearDown() override {
    PayCityLingnantong::setCity(CityLingnantong::guangzhou);
    SimBandTest::TearDown();
  }

  PayCityLingnantong reader;
};

TEST_F(PayCityLingnantongTest, BalanceIsReadInTheSecondDirectory) {
  EXPECT_EQ(reader.getBance(), 4410);
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectDDF, kSelectADF, kBalance}));
}

TEST_F(PayCityLingnantongTest, CardInformationReadsTheCardFileBeforeTheSecondDirectory) {
  const auto info = reader.getCardInformation();
  EXPECT_EQ(info.number, "5120334455");
  EXPECT_EQ(info.startDate, day(2022, 9, 1));
  EXPECT_EQ(info.validity, day(2032, 8, 31));
  EXPECT_EQ(info.balance, 4410);
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectDDF, kCardFile, kSelectADF, kBalance}));
}

// The number is the hex of bytes 11 to 15 (the field at 8 to 15 without its first six digits).
TEST_F(PayCityLingnantongTest, CardNumber) {
  struct Case {
    const char* field;
    const char* number;
  };
  const Case cases[] = {
      {"0123456789ABCDEF", "6789abcdef"},
      {"0000000000000001", "0000000001"},
      {"FFFFFF0000000000", "0000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // 31 data bytes: the number field, then the dates at 23 and 27.
    band->cannedReply(kCardFile, h("EEEEEEEEEEEEEEEE" + std::string(c.field) + "0000000000000020220901" "20320831" "9000"));
    const auto info = reader.getCardInformation();
    EXPECT_EQ(info.number, c.number);
    EXPECT_EQ(info.validity, day(2032, 8, 31));
  }
}

// The card file must hold its 31 data bytes and the status word.
TEST_F(PayCityLingnantongTest, ShortOrFailingCardFileStopsBeforeTheSecondDirectory) {
  const std::string data = std::string(46, '0') + "20220901" "20320831";  // 31 bytes
  const std::string replies[] = {
      data.substr(2) + "9000",  // 32 bytes with the status word
      data + "6282",            // the file ended early
      "6A82",
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply);
    band->cannedReply(kCardFile, h(reply));
    band->clearLog();
    const auto e = thrown([&] { (void)reader.getCardInformation(); });
    EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
    EXPECT_EQ(e.response(), h(reply));
    EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectDDF, kCardFile}));
  }
  band->cannedReply(kCardFile, h(data + "9000"));
  EXPECT_EQ(reader.getCardInformation().validity, day(2032, 8, 31));
}

TEST_F(PayCityLingnantongTest, RefusedSelectionsStopTheOperation) {
  band->cannedReply(kSelectDDF, h("6A82"));
  EXPECT_EQ(thrown([&] { (void)reader.getDealRecords(); }).response(), h("6A82"));
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectDDF}));

  band->clearFaults();
  band->clearLog();
  band->cannedReply(kSelectADF, h("6A82"));
  EXPECT_EQ(thrown([&] { (void)reader.getCardInformation(); }).response(), h("6A82"));
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectDDF, kCardFile, kSelectADF}));
}

TEST_F(PayCityLingnantongTest, Trips) {
  const auto deals = reader.getDealRecords();
  ASSERT_EQ(deals.size(), 3u);
  EXPECT_EQ(deals[0].dealAmount, 200);
  EXPECT_EQ(deals[0].dealType, DealType::localConsumption);
  EXPECT_EQ(deals[0].dealTime, day(2024, 7, 8) + std::chrono::hours(8) + std::chrono::minutes(30) + std::chrono::seconds(15));
  EXPECT_EQ(deals[2].dealAmount, 5000);
  EXPECT_EQ(deals[2].dealType, DealType::recharge);
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectDDF, kSelectADF, readRecord(1), readRecord(2),
                                                readRecord(3), readRecord(4)}));
}

TEST_F(PayCityLingnantongTest, TripLoopEndsAtAFailingRecordAndATransmitErrorLosesIt) {
  band->updateApplet(PayCityLingnantong::aid(), [](sim::SimApplet& a) {
    a.directories[0xADF3].recordFiles[0x18] = std::vector<Bytes>(6, sim::transitRecord(100, 0x06));
  });
  band->cannedReply(readRecord(4), h("6A83"));
  EXPECT_EQ(reader.getDealRecords().size(), 3u);
  EXPECT_EQ(sentCommands().back(), readRecord(4));

  band->clearFaults();
  band->clearLog();
  band->failTransmitAt(3 + 4);  // record 4
  EXPECT_EQ(thrown([&] { (void)reader.getDealRecords(); }).kind(), PayError::Kind::bleError);
  EXPECT_EQ(sentCommands().size(), 7u);
}

// The factory stores the sub-city, which the reader reports; the card sees the same commands.
TEST_F(PayCityLingnantongTest, SubCityChangesOnlyTheNameAndCode) {
  auto reader = detail::cityProtocol(PayCity::lingnantong(CityLingnantong::taizhou));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(PayCityLingnantong::cityName(), "台州");
  EXPECT_EQ(PayCityLingnantong::cityCode(), "0576");
  const auto info = reader->getCardInformation();
  EXPECT_EQ(info.number, "5120334455");
  const auto taizhouCommands = sentCommands();

  band->clearLog();
  reader = detail::cityProtocol(PayCity::lingnantong(CityLingnantong::zhuhai));
  EXPECT_EQ(PayCityLingnantong::cityName(), "珠海");
  (void)reader->getCardInformation();
  EXPECT_EQ(sentCommands(), taizhouCommands);
}

TEST_F(PayCityLingnantongTest, NoTopUpsAndTheCardIsNotAsked) {
  releaseBand();
  EXPECT_TRUE(reader.getRechargeRecords().empty());
}

}  // namespace
}  // namespace queldapay
