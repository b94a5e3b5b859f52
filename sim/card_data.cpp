/*
 * Assembles the byte layouts that the sample cards share. Text fields go through bcd, which
 * refuses bad digits, and the fixed-size dates and times first pass a length check, so a mistyped
 * sample throws instead of shifting the fields behind it. Card files with another layout are put
 * together with placed.
 */
#include "sim/card_data.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "queldapay/platform/hex.h"

namespace queldapay::sim {
namespace {

// The length is checked first because bcd accepts every even count; `what` names the field in the
// message.
Bytes bcdOfLength(std::string_view digits, std::size_t length, const char* what) {
  if (digits.size() != length) throw std::invalid_argument(std::string(what) + " needs " + std::to_string(length) + " digits");
  return bcd(digits);
}

}  // namespace

Bytes u32be(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes bcd(std::string_view digits) {
  if (digits.size() % 2 != 0) throw std::invalid_argument("BCD digits come in pairs");
  auto bytes = hex::decode(digits);
  if (!bytes) throw std::invalid_argument("BCD digits must be hex digits");
  // The move hands over the decoded buffer, which would otherwise be copied out of the result.
  return std::move(*bytes);
}

// The parts add up to 5 + 4 + 1 + 6 + 4 + 3 = 23 bytes. An amount of 5000 is stored as 00 00 13
// 88.
Bytes transitRecord(std::uint32_t amount, std::uint8_t typeCode, std::string_view bcdDate, std::string_view bcdTime) {
  Bytes record{0x00, 0x01, 0x00, 0x00, 0x00};
  const Bytes value = u32be(amount);
  record.insert(record.end(), value.begin(), value.end());
  record.push_back(typeCode);
  const Bytes terminal{0x10, 0x00, 0x00, 0x00, 0x12, 0x34};
  record.insert(record.end(), terminal.begin(), terminal.end());
  const Bytes date = bcdOfLength(bcdDate, 8, "a date");
  const Bytes time = bcdOfLength(bcdTime, 6, "a time");
  record.insert(record.end(), date.begin(), date.end());
  record.insert(record.end(), time.begin(), time.end());
  return record;
}

Bytes cardFile(ByteView head, std::string_view start, std::string_view end) {
  // The resize below would silently cut off a longer head.
  if (head.size() > 20) throw std::invalid_argument("the card data holds at most 20 bytes");
  Bytes file(head.begin(), head.end());
  file.resize(20, 0x00);
  const Bytes from = bcdOfLength(start, 8, "a date");
  const Bytes to = bcdOfLength(end, 8, "a date");
  file.insert(file.end(), from.begin(), from.end());
  file.insert(file.end(), to.begin(), to.end());
  return file;
}

// Never shortens the base: eight bytes at offset 12 turn an empty base into 20 bytes but leave a
// 48-byte one at 48.
Bytes placed(Bytes base, std::size_t offset, ByteView part) {
  if (base.size() < offset + part.size()) base.resize(offset + part.size(), 0x00);
  std::copy(part.begin(), part.end(), base.begin() + static_cast<std::ptrdiff_t>(offset));
  return base;
}

}  // namespace queldapay::sim
