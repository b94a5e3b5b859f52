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
constexpr std::size_t kStartDateOffset = 20;
constexpr std::size_t kValidityOffset = 24;

void selectCard() { detail::selectStep(PayCityHefei::aid(), kSelectFile); }

}  // namespace

Bytes PayCityHefei::aid() { return PayCity::hefei().info().aid; }
std::string PayCityHefei::cityName() { return PayCity::hefei().info().name; }
std::string PayCityHefei::cityCode() { return PayCity::hefei().info().code; }
std::string PayCityHefei::tamsaCardName() { return PayCity::hefei().info().tamsaName; }
std::string PayCityHefei::tamsaFetchModel() { return PayCity::hefei().info().tamsaFetchModel; }

std::int64_t PayCityHefei::getBance() {
  selectCard();
  return detail::singleBalance();
}

std::vector<DealInfo> PayCityHefei::getDealRecords() {
  selectCard();
  return detail::recordLoop(kTrips, detail::tripRule);
}

std::vector<DealInfo> PayCityHefei::getRechargeRecords() {
  selectCard();
  return detail::recordLoop(kTopUps, detail::topUpRule);
}

PayCardInfo PayCityHefei::getCardInformation() {
  selectCard();
  const auto cardFile = detail::readCardFile();
  PayCardInfo info;
  info.number = std::to_string(toUInt32(ByteView(cardFile).subspan(kNumberOffset, 4)));
  info.startDate = detail::dateAt(cardFile, kStartDateOffset);
  info.validity = detail::dateAt(cardFile, kValidityOffset);
  info.balance = detail::singleBalance();
  return info;
}

void PayCityHefei::setDefault(bool isDefault, const PayCity& /*city*/) { PayCityBase::setDefault(isDefault, aid()); }

bool PayCityHefei::isDefault() { return PayCityBase::isDefault(aid()); }

}  // namespace queldapay
