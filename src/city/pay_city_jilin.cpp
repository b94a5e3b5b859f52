#include "queldapay/city/pay_city_jilin.h"

#include "city/mot_card_number.h"
#include "city/reading_procedures.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectFile = "00A40000023F01";
constexpr std::string_view kTrips = "C417";
constexpr std::string_view kTopUps = "FC17";
constexpr std::size_t kStartDateOffset = 20;
constexpr std::size_t kValidityOffset = 24;

void selectCard() { detail::selectStep(PayCityJilin::aid(), kSelectFile); }

}  // namespace

Bytes PayCityJilin::aid() { return PayCity::jilin().info().aid; }
std::string PayCityJilin::cityName() { return PayCity::jilin().info().name; }
std::string PayCityJilin::cityCode() { return PayCity::jilin().info().code; }
std::string PayCityJilin::tamsaCardName() { return PayCity::jilin().info().tamsaName; }
std::string PayCityJilin::tamsaFetchModel() { return PayCity::jilin().info().tamsaFetchModel; }

std::int64_t PayCityJilin::getBance() {
  selectCard();
  return detail::pairBalance();
}

std::vector<DealInfo> PayCityJilin::getDealRecords() {
  selectCard();
  return detail::recordLoop(kTrips, detail::tripRule);
}

std::vector<DealInfo> PayCityJilin::getRechargeRecords() {
  selectCard();
  return detail::recordLoop(kTopUps, detail::topUpRule);
}

PayCardInfo PayCityJilin::getCardInformation() {
  selectCard();
  const auto cardFile = detail::readCardFile();
  PayCardInfo info;
  info.startDate = detail::dateAt(cardFile, kStartDateOffset);
  info.validity = detail::dateAt(cardFile, kValidityOffset);
  info.number = detail::motCardNumber(cardFile);
  info.balance = detail::pairBalance();
  return info;
}

void PayCityJilin::setDefault(bool isDefault, const PayCity& /*city*/) { PayCityBase::setDefault(isDefault, aid()); }

bool PayCityJilin::isDefault() { return PayCityBase::isDefault(aid()); }

}  // namespace queldapay
