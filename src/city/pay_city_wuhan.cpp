#include "queldapay/city/pay_city_wuhan.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "city/reading_procedures.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectFile = "00A40000021001";
constexpr std::string_view kTrips = "C417";

constexpr std::size_t kPinDigits = 6;
// The PIN's three bytes, packed big-endian: the six digits read as hex give the bytes sent.
constinit std::atomic<std::uint32_t> currentPin{0x580729};

constexpr std::size_t kLogicalNumberLength = 8;
constexpr std::size_t kStartDateOffset = 20;
constexpr std::size_t kValidityOffset = 24;
// Only the last nine digits of the logical number make the printed one.
constexpr std::size_t kRealDigits = 9;

void selectApplet() { detail::selectStep(PayCityWuhan::aid(), kSelectFile); }

void verifyPin() {
  const std::uint32_t pin = currentPin.load();
  const Bytes verify{0x00,
                     0x20,
                     0x00,
                     0x00,
                     0x03,
                     static_cast<std::uint8_t>(pin >> 16),
                     static_cast<std::uint8_t>(pin >> 8),
                     static_cast<std::uint8_t>(pin)};
  (void)detail::expectSuccess(detail::send(verify));
}

// The printed number: the last nine digits of the logical number plus a check value (their
// exclusive or, modulo 10), padded to nine digits. No value when those digits are not all decimal.
std::optional<std::string> logicToReal(std::string_view logical) {
  const auto digits = logical.substr(logical.size() - std::min(logical.size(), kRealDigits));
  if (digits.size() != kRealDigits) return std::nullopt;
  std::uint8_t folded = 0;
  std::int64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    folded = static_cast<std::uint8_t>(folded ^ digit);
    number = number * 10 + digit;
  }
  // The check value is added, not appended. The largest numbers reach ten digits, which are kept
  // whole rather than cut to fit the padding.
  auto text = std::to_string(number + folded % 10);
  if (text.size() < kRealDigits) text.insert(0, kRealDigits - text.size(), '0');
  return text;
}

}  // namespace

void PayCityWuhan::setPin(std::string_view pin) {
  const bool sixDigits =
      pin.size() == kPinDigits && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
  // The message never repeats what was given: it may be a PIN.
  if (!sixDigits) throw PayError::paramError("the Wuhan PIN must be six decimal digits");
  std::uint32_t packed = 0;
  for (const char c : pin) packed = (packed << 4) | static_cast<std::uint32_t>(c - '0');
  currentPin.store(packed);
}

std::int64_t PayCityWuhan::getBance() {
  selectApplet();
  return detail::singleBalance();
}

PayCardInfo PayCityWuhan::getCardInformation() {
  selectApplet();
  // The balance comes first: it needs no PIN.
  const auto balance = detail::singleBalance();
  verifyPin();
  auto cardFile = detail::readCardFile();
  auto number = logicToReal(hex::encode(ByteView(cardFile).first(kLogicalNumberLength)));
  if (!number) throw PayError::errorApduResponse(std::move(cardFile));
  PayCardInfo info;
  info.startDate = detail::dateAt(cardFile, kStartDateOffset);
  info.validity = detail::dateAt(cardFile, kValidityOffset);
  info.number = std::move(*number);
  info.balance = balance;
  return info;
}

std::vector<DealInfo> PayCityWuhan::getDealRecords() {
  selectApplet();
  verifyPin();
  return detail::recordLoop(kTrips, detail::tripRule);
}

std::vector<DealInfo> PayCityWuhan::getRechargeRecords() { return {}; }

}  // namespace queldapay
