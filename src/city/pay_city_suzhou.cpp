#include "queldapay/city/pay_city_suzhou.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

#include "city/reading_procedures.h"
#include "queldapay/extension/codecs.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"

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

// The three PIN bytes, packed; 580729 until the host says otherwise.
std::atomic<std::uint32_t> verifyPinBytes{0x580729};

void selectCard() { detail::selectStep(PayCitySuzhou::aid(), kSelectFile); }

// VERIFY: 00 20 00 00, Lc 03, the three PIN bytes.
void verifyPin() {
  const std::uint32_t pin = verifyPinBytes.load(std::memory_order_relaxed);
  const std::array<std::uint8_t, 8> command{0x00, 0x20, 0x00, 0x00, 0x03, static_cast<std::uint8_t>(pin >> 16),
                                            static_cast<std::uint8_t>(pin >> 8), static_cast<std::uint8_t>(pin)};
  (void)detail::expectSuccess(detail::send(command));
}

std::int64_t readBalance() {
  const auto reply = detail::expectSuccess(detail::send(kReadBalance), kBalanceReplyLength);
  return static_cast<std::int64_t>(toUInt32(reply));
}

}  // namespace

void PayCitySuzhou::setVerifyPin(std::string_view sixDigits) {
  const bool digits = std::all_of(sixDigits.begin(), sixDigits.end(), [](char c) { return c >= '0' && c <= '9'; });
  // The message never repeats what was given: it may be a PIN.
  if (sixDigits.size() != 6 || !digits) throw PayError::paramError("the PIN must be six decimal digits");
  std::uint32_t packed = 0;
  for (const char c : sixDigits) packed = (packed << 4) | static_cast<std::uint32_t>(c - '0');
  verifyPinBytes.store(packed, std::memory_order_relaxed);
}

std::int64_t PayCitySuzhou::getBance() {
  selectCard();
  verifyPin();
  return readBalance();
}

std::vector<DealInfo> PayCitySuzhou::getDealRecords() {
  selectCard();
  verifyPin();
  return detail::recordLoop(kTrips, detail::tripRule);
}

std::vector<DealInfo> PayCitySuzhou::getRechargeRecords() { return {}; }

PayCardInfo PayCitySuzhou::getCardInformation() {
  selectCard();
  // The card file is readable without the PIN, so it comes first.
  const auto cardFile = detail::readCardFile();
  PayCardInfo info;
  info.startDate = detail::dateAt(cardFile, kStartDateOffset);
  info.validity = detail::dateAt(cardFile, kValidityOffset);
  info.number = hex::encode(ByteView(cardFile).first(kNumberLength));
  verifyPin();
  info.balance = readBalance();
  return info;
}

}  // namespace queldapay
