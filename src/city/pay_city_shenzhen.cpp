#include "queldapay/city/pay_city_shenzhen.h"

#include "city/reading_procedures.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectFile = "00A40000021001";
constexpr std::string_view kTrips = "C400";

// The purse's zero.
constexpr std::int64_t kBalanceOffset = 0x80000000;

constexpr std::size_t kNumberOffset = 16;
constexpr std::size_t kNumberPadding = 9;
constexpr std::size_t kStartDateOffset = 20;
constexpr std::size_t kValidityOffset = 24;

void selectApplet() { detail::selectStep(PayCityShenzhen::aid(), kSelectFile); }

// A purse below its offset is an overdrawn card: a negative balance, never wrapped.
std::int64_t readBalance() { return detail::singleBalance() - kBalanceOffset; }

// Bytes 16 to 19, least significant first, as a signed value; its decimal text padded in front with
// zeros to nine characters (the zeros go before a sign too). A longer text is kept whole.
std::string cardNumber(ByteView cardFile) {
  std::uint32_t raw = 0;
  for (std::size_t i = 0; i < 4; ++i) raw |= static_cast<std::uint32_t>(cardFile[kNumberOffset + i]) << (8 * i);
  auto text = std::to_string(static_cast<std::int32_t>(raw));
  if (text.size() < kNumberPadding) text.insert(0, kNumberPadding - text.size(), '0');
  return text;
}

}  // namespace

std::int64_t PayCityShenzhen::getBance() {
  selectApplet();
  return readBalance();
}

PayCardInfo PayCityShenzhen::getCardInformation() {
  selectApplet();
  const auto cardFile = detail::readCardFile();
  PayCardInfo info;
  info.startDate = detail::dateAt(cardFile, kStartDateOffset);
  info.validity = detail::dateAt(cardFile, kValidityOffset);
  info.number = cardNumber(cardFile);
  info.balance = readBalance();
  return info;
}

std::vector<DealInfo> PayCityShenzhen::getDealRecords() {
  selectApplet();
  return detail::recordLoop(kTrips, detail::tripRule);
}

std::vector<DealInfo> PayCityShenzhen::getRechargeRecords() { return {}; }

}  // namespace queldapay
