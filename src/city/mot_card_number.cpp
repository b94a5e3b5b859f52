#include "city/mot_card_number.h"

#include "city/reading_procedures.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"

namespace queldapay::detail {
namespace {

constexpr std::size_t kNumberOffset = 10;
constexpr std::size_t kNumberLength = 10;
constexpr std::size_t kStartDateOffset = 20;
constexpr std::size_t kValidityOffset = 24;

}  // namespace

std::string motCardNumber(ByteView cardFile) {
  if (cardFile.size() < kNumberOffset + kNumberLength) {
    throw PayError::errorApduResponse(Bytes(cardFile.begin(), cardFile.end()));
  }
  return hex::encode(cardFile.subspan(kNumberOffset, kNumberLength)).substr(1);
}

std::int64_t MotCardDialogue::balance() const {
  selectStep(aid, secondSelect);
  return pairBalance();
}

std::vector<DealInfo> MotCardDialogue::trips() const {
  selectStep(aid, secondSelect);
  return recordLoop(tripRecords, tripRule);
}

std::vector<DealInfo> MotCardDialogue::topUps() const {
  selectStep(aid, secondSelect);
  return recordLoop(topUpRecords, topUpRule);
}

PayCardInfo MotCardDialogue::cardInformation() const {
  selectStep(aid, secondSelect);
  const auto cardFile = readCardFile();
  PayCardInfo info;
  info.startDate = dateAt(cardFile, kStartDateOffset);
  info.validity = dateAt(cardFile, kValidityOffset);
  info.number = motCardNumber(cardFile);
  info.balance = pairBalance();
  return info;
}

}  // namespace queldapay::detail
