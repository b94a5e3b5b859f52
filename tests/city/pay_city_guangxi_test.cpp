#include "queldapay/city/pay_city_guangxi.h"

#include "city/pair_balance_reader_tests.h"
#include "sim/applets/guangxi_applet.h"

namespace queldapay::testing {
namespace {

// Guangxi is Jilin's design with its own applet and second SELECT (AD F1); the card-number rule is
// the same and is tested with the Jilin reader.
struct GuangxiTraits {
  using Reader = PayCityGuangxi;
  static sim::SimApplet applet() { return sim::guangxiApplet(); }
  static constexpr std::uint16_t directory = 0xADF1;
  static constexpr std::int64_t balance = 1260;
  static void prepare(sim::SimService& /*service*/) {}
  static std::string number() { return "771000000000001234a"; }
  static PayDate startDate() { return day(2021, 6, 1); }
  static PayDate validity() { return day(2031, 5, 31); }
  static std::vector<DealInfo> trips() {
    return {{at(2024, 5, 12, 18, 30, 10), 240, DealType::localConsumption},
            {at(2024, 5, 12, 18, 29, 0), 2000, DealType::recharge}};
  }
  static std::vector<DealInfo> topUps() { return {{at(2024, 5, 12, 18, 29, 0), 2000, DealType::recharge}}; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Guangxi, PairBalanceReaderTest, GuangxiTraits);

}  // namespace
}  // namespace queldapay::testing
