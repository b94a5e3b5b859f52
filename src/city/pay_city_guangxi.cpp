#include "queldapay/city/pay_city_guangxi.h"

#include "city/mot_card_number.h"
#include "city/reading_procedures.h"

namespace queldapay {
namespace {

detail::StandardDialogue dialogue() {
  return {PayCityGuangxi::aid(), "00A4000002ADF1", "C417", "FC17", detail::pairBalance, detail::motCardNumber};
}

}  // namespace

Bytes PayCityGuangxi::aid() { return PayCity::guangxi().info().aid; }
std::string PayCityGuangxi::cityName() { return PayCity::guangxi().info().name; }
std::string PayCityGuangxi::cityCode() { return PayCity::guangxi().info().code; }
std::string PayCityGuangxi::tamsaCardName() { return PayCity::guangxi().info().tamsaName; }
std::string PayCityGuangxi::tamsaFetchModel() { return PayCity::guangxi().info().tamsaFetchModel; }

std::int64_t PayCityGuangxi::getBance() { return dialogue().balance(); }
std::vector<DealInfo> PayCityGuangxi::getDealRecords() { return dialogue().trips(); }
std::vector<DealInfo> PayCityGuangxi::getRechargeRecords() { return dialogue().topUps(); }
PayCardInfo PayCityGuangxi::getCardInformation() { return dialogue().cardInformation(); }

void PayCityGuangxi::setDefault(bool isDefault, const PayCity& /*city*/) { PayCityBase::setDefault(isDefault, aid()); }

bool PayCityGuangxi::isDefault() { return PayCityBase::isDefault(aid()); }

}  // namespace queldapay
