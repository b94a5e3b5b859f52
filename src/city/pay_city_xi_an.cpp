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

// The hex of bytes 12 to 15, the decimal number of bytes 16 to 19 and a closing parenthesis: the lone
// ")" is part of the number in its agreed form, not a stray character.
std::string cardNumber(ByteView cardFile) {
  return hex::encodeUpper(cardFile.subspan(kPrefixOffset, 4)) +
         std::to_string(toUInt32(cardFile.subspan(kNumberOffset, 4))) + ")";
}

detail::StandardDialogue dialogue() {
  return {PayCityXiAn::aid(), kSelectFile, kTrips, kTopUps, detail::singleBalance, cardNumber};
}

}  // namespace

std::int64_t PayCityXiAn::getBance() { return dialogue().balance(); }
std::vector<DealInfo> PayCityXiAn::getDealRecords() { return dialogue().trips(); }
std::vector<DealInfo> PayCityXiAn::getRechargeRecords() { return dialogue().topUps(); }
PayCardInfo PayCityXiAn::getCardInformation() { return dialogue().cardInformation(); }

}  // namespace queldapay
