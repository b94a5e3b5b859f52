#include "queldapay/extension/date_codec.h"

#include <chrono>
#include <optional>
#include <string>

#include "queldapay/platform/hex.h"

namespace queldapay {
namespace {

// A byte read as two decimal digits, or no value when either half is a hex letter.
std::optional<int> bcdByte(std::uint8_t byte) {
  const int high = byte >> 4;
  const int low = byte & 0x0F;
  if (high > 9 || low > 9) return std::nullopt;
  return high * 10 + low;
}

}  // namespace

PayDate bytesToPayDate(ByteView resData) {
  if (resData.size() < 4) return localdate::now();
  // Reading the hex text rather than the nibbles keeps a hex letter digit from passing as a number.
  const std::string text = hex::encode(resData.subspan(0, 2)) + "-" + hex::encode(resData.subspan(2, 1)) + "-" +
                           hex::encode(resData.subspan(3, 1));
  if (const auto date = localdate::parseYearMonthDay(text)) return *date;
  return localdate::now();
}

PayDate threeBytesToPayDate(ByteView resData) {
  if (resData.size() < 3) return localdate::now();
  const auto year = bcdByte(resData[0]);
  const auto month = bcdByte(resData[1]);
  const auto day = bcdByte(resData[2]);
  if (!year || !month || !day) return localdate::now();
  if (const auto date = localdate::midnight(2000 + *year, *month, *day)) return *date;
  return localdate::now();
}

}  // namespace queldapay
