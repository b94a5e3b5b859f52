#include "queldapay/platform/hex.h"

#include <gtest/gtest.h>

namespace queldapay {
namespace {

TEST(Hex, EncodesTwoDigitsPerByteInEitherCase) {
  EXPECT_EQ(hex::encode(Bytes{0x00, 0x0A, 0xAB, 0xFF}), "000aabff");
  EXPECT_EQ(hex::encodeUpper(Bytes{0x00, 0x0A, 0xAB, 0xFF}), "000AABFF");
  EXPECT_EQ(hex::encode(Bytes{}), "");
}

TEST(Hex, DecodesEitherCaseStrictly) {
  struct Case {
    const char* text;
    std::optional<Bytes> bytes;
  };
  const Case cases[] = {
      {"", Bytes{}},
      {"00a4", Bytes{0x00, 0xA4}},
      {"00A4aB", Bytes{0x00, 0xA4, 0xAB}},
      {"7", Bytes{0x07}},          // a lone digit is the byte of its value
      {"f", Bytes{0x0F}},
      {"abc", std::nullopt},       // odd length above one: never half-decoded
      {"0g", std::nullopt},
      {"-1", std::nullopt},
      {"00 a4", std::nullopt},
      {"x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hex::decode(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace queldapay
