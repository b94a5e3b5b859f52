/*
 * Reads a card whose PIN is verified before its balance and its trips are read. One cardPin serves
 * the whole file, so setVerifyPin acts on state that all the readings share. Each reading that
 * uses the PIN selects first and then verifies.
 */
#include "queldapay/city/pay_city_suzhou.h"

#include "city/applet_pin.h"
#include "city/reading_procedures.h"
#include "queldapay/extension/codecs.h"
#include "queldapay/platform/hex.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectFile = "00A4000002DF01";
// P2 01, not the 02 of the other cards.
constexpr std::string_view kReadBalance = "805C000104";
constexpr std::string_view kTrips = "C400";
constexpr std::size_t kBalanceReplyLength = 4 + 2;
constexpr std::size_t kNumberLength = 8;
constexpr std::size_t kStartDateOffset = 20;
constexpr std::size_t kValidityOffset = 24;

constinit detail::AppletPin cardPin{"580729"};

void selectCard() { detail::selectStep(PayCitySuzhou::aid(), kSelectFile); }

// singleBalance cannot serve here because it sends P2 02; the checks are the same, a passing reply
// of at least six bytes.
std::int64_t readBalance() {
  const auto reply = detail::expectSuccess(detail::send(kReadBalance), kBalanceReplyLength);
  return static_cast<std::int64_t>(toUInt32(reply));
}

}  // namespace

void PayCitySuzhou::setVerifyPin(std::string_view sixDigits) { cardPin.set(sixDigits); }

std::int64_t PayCitySuzhou::getBance() {
  selectCard();
  cardPin.verify();
  return readBalance();
}

std::vector<DealInfo> PayCitySuzhou::getDealRecords() {
  selectCard();
  // Must come before the loop: recordLoop takes a refused record as the end of the list, so a
  // missing verification would look like a card without trips.
  cardPin.verify();
  return detail::recordLoop(kTrips, detail::tripRule);
}

// Sends nothing to the card; the list is always empty.
std::vector<DealInfo> PayCitySuzhou::getRechargeRecords() { return {}; }

PayCardInfo PayCitySuzhou::getCardInformation() {
  selectCard();
  // The card file is readable without the PIN, so it comes first.
  const auto cardFile = detail::readCardFile();
  PayCardInfo info;
  info.startDate = detail::dateAt(cardFile, kStartDateOffset);
  info.validity = detail::dateAt(cardFile, kValidityOffset);
  info.number = hex::encode(ByteView(cardFile).first(kNumberLength));
  cardPin.verify();
  info.balance = readBalance();
  return info;
}

}  // namespace queldapay
