/*
 * Sends commands through PayTransmit, checks the status word and decodes balances, dates and
 * transit records for the card readers. The select step comes first, since later commands act on
 * whatever the card has selected. A failed or short reply becomes an exception in expectSuccess,
 * but in recordLoop it only ends the list. StandardDialogue chains these steps and selects again
 * at the start of each reading.
 */
#include "city/reading_procedures.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "queldapay/city/pay_city_base.h"
#include "queldapay/extension/codecs.h"
#include "queldapay/extension/date_codec.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"

namespace queldapay::detail {
namespace {

// The transit record: bytes read and where.
constexpr std::size_t kRecordLength = 23;
constexpr std::size_t kAmountOffset = 5;
constexpr std::size_t kTypeOffset = 9;
constexpr std::size_t kDateOffset = 16;
constexpr std::size_t kTimeOffset = 20;

constexpr std::size_t kStatusLength = 2;
constexpr std::size_t kCardStartDateOffset = 20;
constexpr std::size_t kCardValidityOffset = 24;
// Balance: four data bytes; card file: dates up to byte 27.
constexpr std::size_t kBalanceReplyLength = 4 + kStatusLength;
constexpr std::size_t kCardFileReplyLength = 28 + kStatusLength;

// Each half of the byte is one decimal digit: 0x59 gives 59, while 0x5A gives nothing.
std::optional<int> bcdValue(std::uint8_t byte) {
  const int high = byte >> 4;
  const int low = byte & 0x0F;
  if (high > 9 || low > 9) return std::nullopt;
  return high * 10 + low;
}

// Seconds since midnight of a BCD hour, minute and second; nothing for an impossible time.
std::chrono::seconds bcdTimeOfDay(ByteView time) {
  const auto hour = bcdValue(time[0]);
  const auto minute = bcdValue(time[1]);
  const auto second = bcdValue(time[2]);
  // One bad field drops the whole time: 23:59:59 gives 86399, but 23:59:60 gives 0, not a clamped
  // value.
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::chrono::seconds{0};
  return std::chrono::seconds{*hour * 3600 + *minute * 60 + *second};
}

std::uint32_t uint32At(ByteView reply, std::size_t offset) { return toUInt32(reply.subspan(offset, 4)); }

}  // namespace

Bytes send(std::string_view hexCommand) { return PayTransmit::shared().transmit(hex::literal(hexCommand)); }

Bytes send(ByteView command) { return PayTransmit::shared().transmit(command); }

bool passes(ByteView reply) {
  return reply.size() >= kStatusLength && reply[reply.size() - 2] == 0x90 && reply[reply.size() - 1] == 0x00;
}

bool dealPasses(ByteView reply) {
  if (!passes(reply)) return false;
  const auto data = reply.first(reply.size() - kStatusLength);
  // An all-zero record ends recordLoop just as a refused one does. A bare 90 00 has no data bytes,
  // so it fails here too.
  return std::any_of(data.begin(), data.end(), [](std::uint8_t byte) { return byte != 0; });
}

Bytes expectSuccess(Bytes reply, std::size_t minLength) {
  // The failing reply moves into the error. With the default minimum of 0 only the status word is
  // tested.
  if (!passes(reply) || reply.size() < minLength) throw PayError::errorApduResponse(std::move(reply));
  return reply;
}

void selectStep(ByteView aid, std::string_view secondSelectHex) {
  (void)expectSuccess(send(PayCityBase::select(aid)));
  if (!secondSelectHex.empty()) (void)expectSuccess(send(secondSelectHex));
}

std::int64_t singleBalance() {
  const auto reply = expectSuccess(send("805C000204"), kBalanceReplyLength);
  return static_cast<std::int64_t>(uint32At(reply, 0));
}

std::int64_t pairBalance() {
  const auto overdrawnReply = expectSuccess(send("805C020204"), kBalanceReplyLength);
  // Widened to 64 bits before the subtraction: 0 minus 500 gives -500, where unsigned 32-bit
  // arithmetic would give 4294966796.
  const std::int64_t overdrawn = uint32At(overdrawnReply, 0);
  auto balanceReply = expectSuccess(send("805C030204"), kBalanceReplyLength);
  const std::int64_t balance = uint32At(balanceReply, 0);
  if (overdrawn != 0 && balance != 0) throw PayError::overdraftBalanceBothValue(std::move(balanceReply));
  // Signed on purpose: an overdrawn card reads as a negative balance.
  return balance - overdrawn;
}

PayDate dateAt(ByteView reply, std::size_t offset) {
  // A short reply gives fewer than four bytes, which the date codec reads as unreadable.
  if (offset >= reply.size()) return bytesToPayDate({});
  // The offset is below the size here, so the subtraction cannot wrap: 26 bytes and offset 24
  // leave two.
  return bytesToPayDate(reply.subspan(offset, std::min<std::size_t>(4, reply.size() - offset)));
}

Bytes readCardFile() { return expectSuccess(send("00B0950000"), kCardFileReplyLength); }

TransitRecord decodeTransitRecord(ByteView reply) {
  // Covers the last byte read, 22. That the status word is not among those bytes rests on the
  // 25-byte minimum of recordLoop.
  if (reply.size() < kRecordLength) throw PayError::errorApduResponse(Bytes(reply.begin(), reply.end()));
  TransitRecord record;
  record.amount = uint32At(reply, kAmountOffset);
  record.typeCode = static_cast<int>(toIntRadix16(reply[kTypeOffset]));
  record.time = dateAt(reply, kDateOffset) + bcdTimeOfDay(reply.subspan(kTimeOffset, 3));
  return record;
}

std::vector<DealInfo> recordLoop(std::string_view p2AndLe, const ListRule& rule, std::size_t minLength, int count) {
  // A record number is one byte.
  count = std::clamp(count, 0, 0xFF);
  std::vector<DealInfo> deals;
  for (int n = 1; n <= count; ++n) {
    std::array<char, 3> number{};
    // Two hex digits and the terminator fill the three characters, which the clamp to 255
    // guarantees. Record 10 with C417 becomes 00B20AC417.
    std::snprintf(number.data(), number.size(), "%02X", n);
    const auto reply = send("00B2" + std::string(number.data()) + std::string(p2AndLe));
    // Ends the loop but keeps the deals read so far. A record that the rule turns down is merely
    // passed over, and the next one is still read.
    if (!dealPasses(reply) || reply.size() < minLength) break;
    if (auto deal = rule(reply)) deals.push_back(*deal);
  }
  return deals;
}

std::optional<DealInfo> tripRule(ByteView reply) {
  const auto record = decodeTransitRecord(reply);
  if (record.amount == 0) return std::nullopt;
  const bool topUp = record.typeCode == 1 || record.typeCode == 2 || record.typeCode == 11 || record.typeCode == 12;
  return DealInfo(record.time, record.amount, topUp ? DealType::recharge : DealType::localConsumption);
}

std::optional<DealInfo> topUpRule(ByteView reply) {
  const auto record = decodeTransitRecord(reply);
  return DealInfo(record.time, record.amount, DealType::recharge);
}

// Selecting inside each reading lets the four readings run in whatever order the caller likes.
std::int64_t StandardDialogue::balance() const {
  selectStep(aid, secondSelect);
  return readBalance();
}

std::vector<DealInfo> StandardDialogue::trips() const {
  selectStep(aid, secondSelect);
  return recordLoop(tripRecords, tripRule);
}

std::vector<DealInfo> StandardDialogue::topUps() const {
  selectStep(aid, secondSelect);
  return recordLoop(topUpRecords, topUpRule);
}

PayCardInfo StandardDialogue::cardInformation() const {
  selectStep(aid, secondSelect);
  const auto cardFile = readCardFile();
  PayCardInfo info;
  // The number rule may index up to byte 27 without a test of its own, because readCardFile has
  // refused shorter replies.
  info.number = cardNumber(cardFile);
  info.startDate = dateAt(cardFile, kCardStartDateOffset);
  info.validity = dateAt(cardFile, kCardValidityOffset);
  // The balance rule can still throw here, and then the number and dates already read are lost
  // with it.
  info.balance = readBalance();
  return info;
}

}  // namespace queldapay::detail
