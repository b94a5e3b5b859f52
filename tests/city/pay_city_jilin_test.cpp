#include "queldapay/city/pay_city_jilin.h"

#include "city/pair_balance_reader_tests.h"
#include "sim/applets/jilin_applet.h"

namespace queldapay::testing {
namespace {

struct JilinTraits {
  using Reader = PayCityJilin;
  static sim::SimApplet applet() { return sim::jilinApplet(); }
  static constexpr std::uint16_t directory = 0x3F01;
  static constexpr std::int64_t balance = 8650;
  static void prepare(sim::SimService& /*service*/) {}
  static std::string number() { return "190442013579bdf0246"; }
  static PayDate startDate() { return day(2020, 1, 1); }
  static PayDate validity() { return day(2030, 12, 31); }
  static std::vector<DealInfo> trips() {
    return {{at(2024, 4, 10, 17, 45, 2), 200, DealType::localConsumption},
            {at(2024, 4, 9, 9, 0, 0), 3000, DealType::recharge},
            {at(2024, 4, 8, 8, 15, 33), 200, DealType::localConsumption}};
  }
  static std::vector<DealInfo> topUps() {
    return {{at(2024, 4, 9, 9, 0, 0), 3000, DealType::recharge}, {at(2024, 2, 1, 12, 0, 0), 5000, DealType::recharge}};
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Jilin, PairBalanceReaderTest, JilinTraits);

class PayCityJilinTest : public SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(sim::jilinApplet());
  }
  PayCityJilin reader;
};

TEST_F(PayCityJilinTest, CardNumberIsTheHexOfBytes10To19WithoutItsFirstDigit) {
  struct Case {
    const char* head;  // card-file bytes 0 to 19
    const char* number;
  };
  const Case cases[] = {
      {"00000000000000000000" "0190442013579BDF0246", "190442013579bdf0246"},
      {"FFFFFFFFFFFFFFFFFFFF" "0190442013579BDF0246", "190442013579bdf0246"},  // bytes 0 to 9 do not count
      {"00000000000000000000" "A000000000000000000B", "000000000000000000b"},  // a non-zero first digit goes too
      {"00000000000000000000" "00000000000000000000", "0000000000000000000"},
      {"00000000000000000000" "FFFFFFFFFFFFFFFFFFFF", "fffffffffffffffffff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    band->updateApplet(PayCityJilin::aid(), [&](sim::SimApplet& a) {
      a.directories.at(0x3F01).binaryFiles[0x15] = sim::cardFile(h(c.head), "20200101", "20301231");
    });
    EXPECT_EQ(reader.getCardInformation().number, c.number);
  }
}

}  // namespace
}  // namespace queldapay::testing
