#include "queldapay/city/pay_city_jiangsu.h"

#include "city/mot_card_number.h"
#include "city/reading_procedures.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectFile = "00A4000002ADF1";
// Trips are asked for as 23 bytes, top-ups as whole records.
constexpr std::string_view kTrips = "C417";
constexpr std::string_view kTopUps = "FC00";
constexpr std::size_t kStartDateOffset = 20;
constexpr std::size_t kValidityOffset = 24;

void selectCard() { detail::selectStep(PayCityJiangsu::aid(), kSelectFile); }

}  // namespace

Bytes PayCityJiangsu::aid() { return PayCity::jiangsu().info().aid; }
std::string PayCityJiangsu::cityName() { return PayCity::jiangsu().info().name; }
std::string PayCityJiangsu::cityCode() { return PayCity::jiangsu().info().code; }
std::string PayCityJiangsu::tamsaCardName() { return PayCity::jiangsu().info().tamsaName; }
std::string PayCityJiangsu::tamsaFetchModel() { return PayCity::jiangsu().info().tamsaFetchModel; }

std::int64_t PayCityJiangsu::getBance() {
  selectCard();
  return detail::pairBalance();
}

std::vector<DealInfo> PayCityJiangsu::getDealRecords() {
  selectCard();
  return detail::recordLoop(kTrips, detail::tripRule);
}

std::vector<DealInfo> PayCityJiangsu::getRechargeRecords() {
  selectCard();
  return detail::recordLoop(kTopUps, detail::topUpRule);
}

PayCardInfo PayCityJiangsu::getCardInformation() {
  selectCard();
  const auto cardFile = detail::readCardFile();
  PayCardInfo info;
  info.startDate = detail::dateAt(cardFile, kStartDateOffset);
  info.validity = detail::dateAt(cardFile, kValidityOffset);
  info.number = detail::motCardNumber(cardFile);
  info.balance = detail::pairBalance();
  return info;
}

void PayCityJiangsu::setDefault(bool isDefault, const PayCity& /*city*/) { PayCityBase::setDefault(isDefault, aid()); }

bool PayCityJiangsu::isDefault() { return PayCityBase::isDefault(aid()); }

}  // namespace queldapay
