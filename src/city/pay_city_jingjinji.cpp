/*
 * Reads the card with the shared procedures but composes them itself instead of using
 * StandardDialogue, since the final card number comes from CardIDRequest and not from the card
 * file alone. Each reading selects first, then sends its own commands.
 */
#include "queldapay/city/pay_city_jingjinji.h"

#include "city/card_id_request.h"
#include "city/mot_card_number.h"
#include "city/reading_procedures.h"
#include "queldapay/platform/hex.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectFile = "00A4000002ADFA";
constexpr std::string_view kTrips = "C417";
constexpr std::string_view kTopUps = "FC17";
constexpr std::size_t kStartDateOffset = 20;
// The end date fills bytes 24 to 27, the last of the 28 data bytes readCardFile demands.
constexpr std::size_t kValidityOffset = 24;

void selectCard() { detail::selectStep(PayCityJingjinji::aid(), kSelectFile); }

}  // namespace

std::int64_t PayCityJingjinji::getBance() {
  selectCard();
  return detail::pairBalance();
}

std::vector<DealInfo> PayCityJingjinji::getDealRecords() {
  selectCard();
  return detail::recordLoop(kTrips, detail::tripRule);
}

std::vector<DealInfo> PayCityJingjinji::getRechargeRecords() {
  selectCard();
  return detail::recordLoop(kTopUps, detail::topUpRule);
}

PayCardInfo PayCityJingjinji::getCardInformation() {
  selectCard();
  const auto cardFile = detail::readCardFile();
  PayCardInfo info;
  info.startDate = detail::dateAt(cardFile, kStartDateOffset);
  info.validity = detail::dateAt(cardFile, kValidityOffset);
  // Throws when the overdrawn amount and the balance are both non-zero, and then no number is
  // asked for.
  info.balance = detail::pairBalance();
  // The server is asked only once every command has passed, with the channel free; its AID text stays
  // lower-case.
  info.number = detail::CardIDRequest::cardID({hex::encode(aid()), detail::motCardNumber(cardFile), true}, this);
  return info;
}

}  // namespace queldapay
