/*
 * Cuts the card-number text out of a card-file reply, or throws with the whole reply when it is
 * too short.
 */
#include "city/mot_card_number.h"

#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"

namespace queldapay::detail {
namespace {

constexpr std::size_t kNumberOffset = 10;
constexpr std::size_t kNumberLength = 10;

}  // namespace

std::string motCardNumber(ByteView cardFile) {
  // The last byte read is at index 19, so 20 bytes pass and 19 throw.
  if (cardFile.size() < kNumberOffset + kNumberLength) {
    throw PayError::errorApduResponse(Bytes(cardFile.begin(), cardFile.end()));
  }
  return hex::encode(cardFile.subspan(kNumberOffset, kNumberLength)).substr(1);
}

}  // namespace queldapay::detail
