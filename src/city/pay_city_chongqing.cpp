#include "queldapay/city/pay_city_chongqing.h"

#include <algorithm>
#include <chrono>

#include "city/reading_procedures.h"
#include "queldapay/platform/hex.h"

namespace queldapay {
namespace {

// SELECT by name of the second application, A0 00 00 00 03 86 98 07 01.
constexpr std::string_view kSelectSecondApplication = "00A4040009A00000000386980701";
constexpr std::string_view kReadValidity = "00B0950020";
constexpr std::string_view kReadNumber = "00B0850030";
constexpr std::string_view kTrips = "C417";
constexpr std::string_view kTopUps = "FC00";

constexpr std::size_t kStatusLength = 2;
// Validity file: start at bytes 4 to 7, end at 8 to 11.
constexpr std::size_t kStartOffset = 4;
constexpr std::size_t kEndOffset = 8;
constexpr std::size_t kValidityReplyLength = kEndOffset + 4 + kStatusLength;
// Number file: the card number at bytes 12 to 19.
constexpr std::size_t kNumberOffset = 12;
constexpr std::size_t kNumberLength = 8;
constexpr std::size_t kNumberReplyLength = kNumberOffset + kNumberLength + kStatusLength;

void selectCard() { detail::selectStep(PayCityChongqing::aid(), kSelectSecondApplication); }

// The card leaves a date it never wrote as four zero bytes: that date reads as now.
PayDate validityDateAt(ByteView reply, std::size_t offset) {
  const auto date = reply.subspan(offset, 4);
  if (std::all_of(date.begin(), date.end(), [](std::uint8_t byte) { return byte == 0; })) {
    return localdate::now();
  }
  return detail::dateAt(reply, offset);
}

struct Validity {
  PayDate start;
  PayDate end;
};

// In the second application, which the select step leaves selected.
Validity readValidity() {
  const auto reply = detail::expectSuccess(detail::send(kReadValidity), kValidityReplyLength);
  const PayDate start = validityDateAt(reply, kStartOffset);
  return {start, validityDateAt(reply, kEndOffset)};
}

// Selects the applet alone again: the number file is its own, not the second application's.
std::string readCardNumber() {
  detail::selectStep(PayCityChongqing::aid(), {});
  const auto reply = detail::expectSuccess(detail::send(kReadNumber), kNumberReplyLength);
  return hex::encode(ByteView(reply).subspan(kNumberOffset, kNumberLength));
}

}  // namespace

std::int64_t PayCityChongqing::getBance() {
  selectCard();
  return detail::singleBalance();
}

std::vector<DealInfo> PayCityChongqing::getDealRecords() {
  selectCard();
  (void)detail::expectSuccess(detail::send(kSelectSecondApplication));
  return detail::recordLoop(kTrips, detail::tripRule);
}

std::vector<DealInfo> PayCityChongqing::getRechargeRecords() {
  selectCard();
  return detail::recordLoop(kTopUps, detail::topUpRule);
}

PayCardInfo PayCityChongqing::getCardInformation() {
  selectCard();
  const auto validity = readValidity();
  PayCardInfo info;
  info.balance = detail::singleBalance();
  info.number = readCardNumber();
  info.startDate = validity.start;
  info.validity = validity.end;
  return info;
}

}  // namespace queldapay
