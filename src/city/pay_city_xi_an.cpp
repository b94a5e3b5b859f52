#include "queldapay/city/pay_city_xi_an.h"

#include <string>

#include "city/reading_procedures.h"
#include "queldapay/extension/codecs.h"
#include "queldapay/platform/hex.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectFile = "00A40000023F01";
constexpr std::string_view kTrips = "C400";
constexpr std::string_view kTopUps = "FC00";
constexpr std::size_t kPrefixOffset = 12;
constexpr std::size_t kNumberOffset = 16;
constexpr std::size_t kStartDateOffset = 20;
constexpr std::size_t kValidityOffset = 24;

std::string toUpper(std::string text) {
  for (auto& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

void selectCard() { detail::selectStep(PayCityXiAn::aid(), kSelectFile); }

}  // namespace

Bytes PayCityXiAn::aid() { return PayCity::xian().info().aid; }
std::string PayCityXiAn::cityName() { return PayCity::xian().info().name; }
std::string PayCityXiAn::cityCode() { return PayCity::xian().info().code; }
std::string PayCityXiAn::tamsaCardName() { return PayCity::xian().info().tamsaName; }
std::string PayCityXiAn::tamsaFetchModel() { return PayCity::xian().info().tamsaFetchModel; }

std::int64_t PayCityXiAn::getBance() {
  selectCard();
  return detail::singleBalance();
}

std::vector<DealInfo> PayCityXiAn::getDealRecords() {
  selectCard();
  return detail::recordLoop(kTrips, detail::tripRule);
}

std::vector<DealInfo> PayCityXiAn::getRechargeRecords() {
  selectCard();
  return detail::recordLoop(kTopUps, detail::topUpRule);
}

PayCardInfo PayCityXiAn::getCardInformation() {
  selectCard();
  const auto cardFile = detail::readCardFile();
  PayCardInfo info;
  const ByteView file(cardFile);
  // The lone closing parenthesis is part of the number in its agreed form, not a stray character.
  info.number = toUpper(hex::encode(file.subspan(kPrefixOffset, 4))) +
                std::to_string(toUInt32(file.subspan(kNumberOffset, 4))) + ")";
  info.startDate = detail::dateAt(cardFile, kStartDateOffset);
  info.validity = detail::dateAt(cardFile, kValidityOffset);
  info.balance = detail::singleBalance();
  return info;
}

void PayCityXiAn::setDefault(bool isDefault, const PayCity& /*city*/) { PayCityBase::setDefault(isDefault, aid()); }

bool PayCityXiAn::isDefault() { return PayCityBase::isDefault(aid()); }

}  // namespace queldapay
