#include "queldapay/city/pay_city_beijin.h"

#include <algorithm>
#include <optional>

#include "city/card_id_request.h"
#include "city/reading_procedures.h"
#include "queldapay/extension/codecs.h"
#include "queldapay/extension/date_codec.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectMasterFile = "00A40000023F00";
constexpr std::string_view kSelectADF = "00A40000021001";
constexpr std::string_view kReadOverdraft = "00B0850504";
constexpr std::string_view kReadDates = "00B0841808";
constexpr std::string_view kReadCardNumber = "00B0840008";
constexpr std::string_view kTrips = "C417";
constexpr std::string_view kTopUps = "9C17";

constexpr std::size_t kStatusLength = 2;
// Every read is refused unless it holds all the data bytes it is read for, plus the status word.
constexpr std::size_t kValueReplyLength = 4 + kStatusLength;
constexpr std::size_t kDatesReplyLength = 8 + kStatusLength;
constexpr std::size_t kCardNumberReplyLength = 8 + kStatusLength;

// The top-up record: two signed 24-bit values and a three-byte BCD date.
constexpr std::size_t kFirstValueOffset = 0;
constexpr std::size_t kSecondValueOffset = 3;
constexpr std::size_t kTopUpDateOffset = 8;
constexpr std::size_t kTopUpReplyLength = 11 + kStatusLength;

struct CardValidate {
  PayDate start;
  PayDate end;
  std::string cardNum;
};

void selectCard() { detail::selectStep(PayCityBeijin::aid(), kSelectMasterFile); }

void selectADF() { (void)detail::expectSuccess(detail::send(kSelectADF)); }

// Works on the master file that selectCard() left: the overdraft lives there, the purse in 1001.
std::int64_t readBalance() {
  const auto overdraftReply = detail::expectSuccess(detail::send(kReadOverdraft), kValueReplyLength);
  const std::int64_t overdraft = toUInt32(overdraftReply);
  selectADF();
  auto balanceReply = detail::expectSuccess(detail::send("805C000204"), kValueReplyLength);
  const std::int64_t balance = toUInt32(balanceReply);
  if (overdraft != 0 && balance != 0) throw PayError::overdraftBalanceBothValue(std::move(balanceReply));
  // Signed on purpose: an overdrawn card reads as a negative balance.
  return balance - overdraft;
}

CardValidate getCardValidate() {
  selectCard();
  const auto dates = detail::expectSuccess(detail::send(kReadDates), kDatesReplyLength);
  CardValidate validate{detail::dateAt(dates, 0), detail::dateAt(dates, 4), {}};
  const auto number = detail::expectSuccess(detail::send(kReadCardNumber), kCardNumberReplyLength);
  validate.cardNum = hex::encode(ByteView(number).first(8));
  return validate;
}

// A three-byte field as a signed 24-bit big-endian number.
std::int64_t dataToBytes(ByteView field) {
  const std::int64_t raw = (std::int64_t{field[0]} << 16) | (std::int64_t{field[1]} << 8) | field[2];
  return raw >= 0x800000 ? raw - 0x1000000 : raw;
}

std::optional<DealInfo> topUpRule(ByteView reply) {
  const auto date = reply.subspan(kTopUpDateOffset, 3);
  if (std::all_of(date.begin(), date.end(), [](std::uint8_t byte) { return byte == 0; })) return std::nullopt;
  const auto amount = dataToBytes(reply.subspan(kSecondValueOffset, 3)) - dataToBytes(reply.subspan(kFirstValueOffset, 3));
  return DealInfo(threeBytesToPayDate(date), amount, DealType::localConsumption);
}

}  // namespace

std::int64_t PayCityBeijin::getBance() {
  selectCard();
  return readBalance();
}

std::vector<DealInfo> PayCityBeijin::getDealRecords() {
  selectCard();
  selectADF();
  return detail::recordLoop(kTrips, detail::tripRule);
}

std::vector<DealInfo> PayCityBeijin::getRechargeRecords() {
  selectCard();
  selectADF();
  return detail::recordLoop(kTopUps, topUpRule, kTopUpReplyLength);
}

PayCardInfo PayCityBeijin::getCardInformation() {
  const auto validate = getCardValidate();
  PayCardInfo info;
  info.validity = validate.end;
  info.startDate = validate.start;
  // The server is asked only once the card's last command has gone, so that the channel is free
  // while it answers; a balance-read error still waits for that answer, so a server that does not
  // answer in time ends the call with its time-out, whatever the balance gave.
  std::optional<PayError> balanceError;
  try {
    info.balance = readBalance();
  } catch (const PayError& error) {
    balanceError = error;
  }
  info.number = detail::CardIDRequest::cardID({hex::encodeUpper(aid()), validate.cardNum, false}, this);
  if (balanceError) throw *balanceError;
  return info;
}

}  // namespace queldapay
