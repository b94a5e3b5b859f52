/*
 * Runs the shared StandardDialogue with this card's commands, the single balance rule and a
 * card-number rule of its own.
 */
#include "queldapay/city/pay_city_hefei.h"

#include <string>

#include "city/reading_procedures.h"
#include "queldapay/extension/codecs.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectFile = "00A40000023F01";
// Le 00 leaves the length to the card; recordLoop still wants 25 bytes back, status word included.
constexpr std::string_view kTrips = "C400";
constexpr std::string_view kTopUps = "FC00";
// readCardFile has already demanded 28 data bytes, so bytes 16 to 19 exist.
constexpr std::size_t kNumberOffset = 16;

// The decimal number of bytes 16 to 19.
std::string cardNumber(ByteView cardFile) { return std::to_string(toUInt32(cardFile.subspan(kNumberOffset, 4))); }

detail::StandardDialogue dialogue() {
  return {PayCityHefei::aid(), kSelectFile, kTrips, kTopUps, detail::singleBalance, cardNumber};
}

}  // namespace

std::int64_t PayCityHefei::getBance() { return dialogue().balance(); }
std::vector<DealInfo> PayCityHefei::getDealRecords() { return dialogue().trips(); }
std::vector<DealInfo> PayCityHefei::getRechargeRecords() { return dialogue().topUps(); }
PayCardInfo PayCityHefei::getCardInformation() { return dialogue().cardInformation(); }

}  // namespace queldapay
