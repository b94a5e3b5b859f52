/*
 * Turns bytes into hex text and back, two digits to a byte with the high half first. Encoding
 * differs only in the digit table passed in, while decoding takes either case and refuses bad text
 * as a whole.
 */
#include "queldapay/platform/hex.h"

#include <stdexcept>

namespace queldapay::hex {
namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

// The 17 counts the sixteen digits and the terminating null, so any half-byte is a valid index.
std::string encodeWith(ByteView bytes, const char (&digits)[17]) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string encode(ByteView bytes) { return encodeWith(bytes, kDigits); }

std::string encodeUpper(ByteView bytes) { return encodeWith(bytes, kUpperDigits); }

std::optional<Bytes> decode(std::string_view text) {
  // A lone digit is a whole byte: "f" gives 0x0F, while "abc" is refused below. Empty text gives
  // empty bytes, not nullopt.
  if (text.size() == 1) {
    const int v = digitValue(text[0]);
    if (v < 0) return std::nullopt;
    return Bytes{static_cast<std::uint8_t>(v)};
  }
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digitValue(text[i]);
    const int lo = digitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
  }
  return out;
}

// For constants in the code, where bad text is a programming error and so throws.
Bytes literal(std::string_view text) {
  auto bytes = decode(text);
  if (!bytes) throw std::logic_error("invalid built-in hex constant");
  return std::move(*bytes);
}

}  // namespace queldapay::hex
