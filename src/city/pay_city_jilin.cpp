/*
 * Hands this card's values to a StandardDialogue built anew for each call, so each reading selects
 * the applet and then file 3F01 before it sends its own commands.
 */
#include "queldapay/city/pay_city_jilin.h"

#include "city/mot_card_number.h"
#include "city/reading_procedures.h"

namespace queldapay {
namespace {

detail::StandardDialogue dialogue() {
  return {PayCityJilin::aid(), "00A40000023F01", "C417", "FC17", detail::pairBalance, detail::motCardNumber};
}

}  // namespace

std::int64_t PayCityJilin::getBance() { return dialogue().balance(); }
std::vector<DealInfo> PayCityJilin::getDealRecords() { return dialogue().trips(); }
std::vector<DealInfo> PayCityJilin::getRechargeRecords() { return dialogue().topUps(); }
PayCardInfo PayCityJilin::getCardInformation() { return dialogue().cardInformation(); }

}  // namespace queldapay
