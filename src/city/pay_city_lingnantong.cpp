/*
 * Reads a card whose data lies behind two SELECTs: the card file is read after kSelectDDF, the
 * balance and the trips only after kSelectADF as well. Each reading that talks to the card starts
 * again from the AID, so it does not rely on what an earlier call left selected. The current
 * sub-city is held outside this class.
 */
#include "queldapay/city/pay_city_lingnantong.h"

#include "city/reading_procedures.h"
#include "queldapay/platform/hex.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectDDF = "00a4000002ddf1";
constexpr std::string_view kSelectADF = "00a4000002adf3";
// Le 58 asks for 88 bytes, but a reply with 31 data bytes is enough.
constexpr std::string_view kReadCardFile = "00b0950058";
constexpr std::string_view kTrips = "C417";

// The card file is read up to its validity end at bytes 27 to 30, then the status word.
constexpr std::size_t kCardFileReplyLength = 31 + 2;
// The number is the hex of the last five bytes of the field at 8 to 15.
constexpr std::size_t kNumberOffset = 11;
// Bytes 11 to 15, which give ten hex digits.
constexpr std::size_t kNumberLength = 5;
constexpr std::size_t kStartDateOffset = 23;
constexpr std::size_t kValidityOffset = 27;

void selectAidAndDDF() { detail::selectStep(PayCityLingnantong::aid(), kSelectDDF); }

void selectADF() { (void)detail::expectSuccess(detail::send(kSelectADF)); }

}  // namespace

CityLingnantong PayCityLingnantong::city() { return detail::currentLingnantongSubCity(); }

void PayCityLingnantong::setCity(CityLingnantong city) { detail::setCurrentLingnantongSubCity(city); }

std::int64_t PayCityLingnantong::getBance() {
  selectAidAndDDF();
  selectADF();
  return detail::singleBalance();
}

PayCardInfo PayCityLingnantong::getCardInformation() {
  selectAidAndDDF();
  const auto cardFile = detail::expectSuccess(detail::send(kReadCardFile), kCardFileReplyLength);
  PayCardInfo info;
  info.startDate = detail::dateAt(cardFile, kStartDateOffset);
  info.validity = detail::dateAt(cardFile, kValidityOffset);
  info.number = hex::encode(ByteView(cardFile).subspan(kNumberOffset, kNumberLength));
  // Only now, after the card file: this SELECT changes which file the card answers from.
  selectADF();
  info.balance = detail::singleBalance();
  return info;
}

std::vector<DealInfo> PayCityLingnantong::getDealRecords() {
  selectAidAndDDF();
  selectADF();
  return detail::recordLoop(kTrips, detail::tripRule);
}

// Sends nothing to the card; the list is always empty.
std::vector<DealInfo> PayCityLingnantong::getRechargeRecords() { return {}; }

}  // namespace queldapay
