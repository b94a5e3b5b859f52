#include "queldapay/city/pay_city_hefei.h"

#include <string>

#include "city/reading_procedures.h"
#include "queldapay/extension/codecs.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectFile = "00A40000023F01";
constexpr std::string_view kTrips = "C400";
constexpr std::string_view kTopUps = "FC00";
constexpr std::size_t kNumberOffset = 16;

// The decimal number of bytes 16 to 19.
std::string cardNumber(ByteView cardFile) { return std::to_string(toUInt32(cardFile.subspan(kNumberOffset, 4))); }

detail::StandardDialogue dialogue() {
  return {PayCityHefei::aid(), kSelectFile, kTrips, kTopUps, detail::singleBalance, cardNumber};
}

}  // namespace

Bytes PayCityHefei::aid() { return PayCity::hefei().info().aid; }
std::string PayCityHefei::cityName() { return PayCity::hefei().info().name; }
std::string PayCityHefei::cityCode() { return PayCity::hefei().info().code; }
std::string PayCityHefei::tamsaCardName() { return PayCity::hefei().info().tamsaName; }
std::string PayCityHefei::tamsaFetchModel() { return PayCity::hefei().info().tamsaFetchModel; }

std::int64_t PayCityHefei::getBance() { return dialogue().balance(); }
std::vector<DealInfo> PayCityHefei::getDealRecords() { return dialogue().trips(); }
std::vector<DealInfo> PayCityHefei::getRechargeRecords() { return dialogue().topUps(); }
PayCardInfo PayCityHefei::getCardInformation() { return dialogue().cardInformation(); }

void PayCityHefei::setDefault(bool isDefault, const PayCity& /*city*/) { PayCityBase::setDefault(isDefault, aid()); }

bool PayCityHefei::isDefault() { return PayCityBase::isDefault(aid()); }

}  // namespace queldapay
