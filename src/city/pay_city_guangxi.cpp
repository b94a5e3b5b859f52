/*
 * Answers each public reading by building a StandardDialogue from this card's values and running
 * it, so each call repeats both SELECTs before it reads.
 */
#include "queldapay/city/pay_city_guangxi.h"

#include "city/mot_card_number.h"
#include "city/reading_procedures.h"

namespace queldapay {
namespace {

detail::StandardDialogue dialogue() {
  // Le 17 is hex for 23, the length decodeTransitRecord needs.
  return {PayCityGuangxi::aid(), "00A4000002ADF1", "C417", "FC17", detail::pairBalance, detail::motCardNumber};
}

}  // namespace

std::int64_t PayCityGuangxi::getBance() { return dialogue().balance(); }
std::vector<DealInfo> PayCityGuangxi::getDealRecords() { return dialogue().trips(); }
std::vector<DealInfo> PayCityGuangxi::getRechargeRecords() { return dialogue().topUps(); }
PayCardInfo PayCityGuangxi::getCardInformation() { return dialogue().cardInformation(); }

}  // namespace queldapay
