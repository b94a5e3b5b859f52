#include "queldapay/extension/codecs.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "extension/regex_engine.h"
#include "queldapay/platform/hex.h"
#include "queldapay/platform/text.h"

namespace queldapay {

std::string toRadix16(std::int64_t value) {
  // Digits of the magnitude, then whole bytes. The library only passes 0..255; other values keep a
  // stable, even-length form rather than the platform's undefined one.
  const bool negative = value < 0;
  auto magnitude = negative ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
  Bytes bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(magnitude & 0xFF));
    magnitude >>= 8;
  } while (magnitude != 0);
  std::string text = negative ? "-" : "";
  text.append(hex::encode(bytes));
  return text;
}

std::int64_t toIntRadix16(std::int64_t value) {
  std::uint64_t result = 0;
  for (const char c : toRadix16(value)) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) continue;
    result = result * 16 + static_cast<std::uint64_t>(digit);
  }
  return static_cast<std::int64_t>(result);
}

std::string countHexCombin(ByteView data) {
  return toRadix16(static_cast<std::int64_t>(data.size())) + hex::encode(data);
}

bool validateRegex(ByteView data, std::string_view pattern) { return detail::regexSearch(pattern, hex::encode(data)); }

std::uint32_t toUInt32(ByteView data) {
  std::uint32_t value = 0;
  const auto n = std::min<std::size_t>(4, data.size());
  for (std::size_t i = 0; i < n; ++i) value = (value << 8) | data[i];
  return value;
}

std::string paySubString(std::string_view text, std::int64_t start, std::int64_t length) {
  const auto bounds = text::graphemeBoundaries(text);
  const auto count = static_cast<std::int64_t>(bounds.size()) - 1;
  const auto first = std::clamp<std::int64_t>(start, 0, count);
  // The end of the range is start + length, which may not fit in 64 bits: it is compared with the
  // text's end before it is formed, so no argument pair can overflow.
  std::int64_t end = first;
  if (length == -1) {
    end = count;
  } else if (length >= 0) {
    end = start > count - length ? count : start + length;
  }
  const auto last = std::clamp<std::int64_t>(end, first, count);
  return std::string(text.substr(bounds[static_cast<std::size_t>(first)],
                                 bounds[static_cast<std::size_t>(last)] - bounds[static_cast<std::size_t>(first)]));
}

std::string urlEncoded(std::string_view text) { return text::percentEncode(text, text::PercentSet::urlQuery); }

std::string urlDecoded(std::string_view text) { return text::percentDecode(text).value_or(std::string()); }

std::string json(const std::map<std::string, std::string>& dictionary) {
  try {
    return nlohmann::json(dictionary).dump();
  } catch (const nlohmann::json::exception&) {
    return std::string();
  }
}

}  // namespace queldapay
