/*
 * Runs the shared StandardDialogue with this card's values: the pair balance rule, so an overdrawn
 * card reads as negative, and motCardNumber, which is called only on a card file that passed
 * readCardFile.
 */
#include "queldapay/city/pay_city_jiangsu.h"

#include "city/mot_card_number.h"
#include "city/reading_procedures.h"

namespace queldapay {
namespace {

// Trips are asked for as 23 bytes, top-ups as whole records.
detail::StandardDialogue dialogue() {
  return {PayCityJiangsu::aid(), "00A4000002ADF1", "C417", "FC00", detail::pairBalance, detail::motCardNumber};
}

}  // namespace

std::int64_t PayCityJiangsu::getBance() { return dialogue().balance(); }
std::vector<DealInfo> PayCityJiangsu::getDealRecords() { return dialogue().trips(); }
std::vector<DealInfo> PayCityJiangsu::getRechargeRecords() { return dialogue().topUps(); }
PayCardInfo PayCityJiangsu::getCardInformation() { return dialogue().cardInformation(); }

}  // namespace queldapay
