#include "queldapay/city/pay_city_guangxi.h"

#include "city/mot_card_number.h"
#include "city/reading_procedures.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectFile = "00A4000002ADF1";
constexpr std::string_view kTrips = "C417";
constexpr std::string_view kTopUps = "FC17";
constexpr std::size_t kStartDateOffset = 20;
constexpr std::size_t kValidityOffset = 24;

void selectCard() { detail::selectStep(PayCityGuangxi::aid(), kSelectFile); }

}  // namespace

Bytes PayCityGuangxi::aid() { return PayCity::guangxi().info().aid; }
std::string PayCityGuangxi::cityName() { return PayCity::guangxi().info().name; }
std::string PayCityGuangxi::cityCode() { return PayCity::guangxi().info().code; }
std::string PayCityGuangxi::tamsaCardName() { return PayCity::guangxi().info().tamsaName; }
std::string PayCityGuangxi::tamsaFetchModel() { return PayCity::guangxi().info().tamsaFetchModel; }

std::int64_t PayCityGuangxi::getBance() {
  selectCard();
  return detail::pairBalance();
}

std::vector<DealInfo> PayCityGuangxi::getDealRecords() {
  selectCard();
  return detail::recordLoop(kTrips, detail::tripRule);
}

std::vector<DealInfo> PayCityGuangxi::getRechargeRecords() {
  selectCard();
  return detail::recordLoop(kTopUps, detail::topUpRule);
}

PayCardInfo PayCityGuangxi::getCardInformation() {
  selectCard();
  const auto cardFile = detail::readCardFile();
  PayCardInfo info;
  info.startDate = detail::dateAt(cardFile, kStartDateOffset);
  info.validity = detail::dateAt(cardFile, kValidityOffset);
  info.number = detail::motCardNumber(cardFile);
  info.balance = detail::pairBalance();
  return info;
}

void PayCityGuangxi::setDefault(bool isDefault, const PayCity& /*city*/) { PayCityBase::setDefault(isDefault, aid()); }

bool PayCityGuangxi::isDefault() { return PayCityBase::isDefault(aid()); }

}  // namespace queldapay
