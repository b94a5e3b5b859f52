#include "queldapay/city/pay_city_wuhan.h"

#include <algorithm>
#include <optional>

#include "city/applet_pin.h"
#include "city/reading_procedures.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectFile = "00A40000021001";
constexpr std::string_view kTrips = "C417";

constinit detail::AppletPin cardPin{"580729"};

constexpr std::size_t kLogicalNumberLength = 8;
constexpr std::size_t kStartDateOffset = 20;
constexpr std::size_t kValidityOffset = 24;
// Only the last nine digits of the logical number make the printed one.
constexpr std::size_t kRealDigits = 9;

void selectApplet() { detail::selectStep(PayCityWuhan::aid(), kSelectFile); }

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

void PayCityWuhan::setPin(std::string_view pin) { cardPin.set(pin); }

std::int64_t PayCityWuhan::getBance() {
  selectApplet();
  return detail::singleBalance();
}

PayCardInfo PayCityWuhan::getCardInformation() {
  selectApplet();
  // The balance comes first: it needs no PIN.
  const auto balance = detail::singleBalance();
  cardPin.verify();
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
  cardPin.verify();
  return detail::recordLoop(kTrips, detail::tripRule);
}

std::vector<DealInfo> PayCityWuhan::getRechargeRecords() { return {}; }

}  // namespace queldapay
