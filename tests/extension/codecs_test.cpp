/*
 * Checks the small text and byte helpers the library shares: hex numbers of whole bytes,
 * length-prefixed hex, regex search over the hex of a reply, big-endian integers, substrings by
 * character, URL coding and JSON. The tests do not depend on one another, and several walk a table
 * of inputs and expected answers. Bad input is part of what they pin down: it yields an empty
 * string, false or a clamped result, not an exception.
 */
#include "queldapay/extension/codecs.h"

#include <gtest/gtest.h>

#include <limits>

namespace queldapay {
namespace {

TEST(Radix16, WholeBytesOfLowerCaseHex) {
  // Digits are padded to whole bytes: 256 is 100 in hex and becomes 0100, and 0 still gives one
  // byte, 00.
  const std::pair<std::int64_t, const char*> cases[] = {{0, "00"}, {5, "05"}, {10, "0a"}, {15, "0f"},
                                                          {16, "10"}, {171, "ab"}, {255, "ff"}, {256, "0100"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(toRadix16(value), text) << value;
}

TEST(Radix16, ReadsBackTheValueWithoutBcdDecoding) {
  // The number passes through unchanged: 0x59 stays 89 and is not read as the decimal digits 59.
  for (const std::int64_t v : {0, 9, 18, 0x59, 255}) EXPECT_EQ(toIntRadix16(v), v);
}

TEST(CountHexCombin, PrefixesTheByteCount) {
  EXPECT_EQ(countHexCombin(Bytes{0x01, 0x02, 0x03}), "03010203");
  EXPECT_EQ(countHexCombin(Bytes{}), "00");
  // The count is itself a hex byte: ten bytes give 0a, sixteen give 10. The parentheses matter,
  // since braces would make a two-byte buffer instead of ten copies.
  EXPECT_EQ(countHexCombin(Bytes(10, 0xAB)).substr(0, 4), "0aab");
  EXPECT_EQ(countHexCombin(Bytes(16, 0)).substr(0, 2), "10");
}

TEST(ValidateRegex, SearchesTheLowerCaseHexText) {
  struct Case {
    Bytes data;
    const char* pattern;
    bool found;
  };
  // Case is ignored, so ^6A82$ finds the text 6a82. Without an anchor a hit in the middle counts,
  // as 9000 does in 019000ab. A pattern that does not compile, here a lone bracket, answers false.
  const Case cases[] = {
      {{0x90, 0x00}, ".*9000$", true},
      {{0x6A, 0x82}, ".*9000$", false},
      {{0x12, 0x90, 0x00}, ".*9000$", true},
      {{0x90, 0x00, 0x01}, ".*9000$", false},
      {{0x01, 0x90, 0x00, 0xAB}, "9000", true},
      {{0x6A, 0x82}, "^6A82$", true},
      {{}, ".*9000$", false},
      {{0x90, 0x00}, "(", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validateRegex(c.data, c.pattern), c.found) << c.pattern;
}

// An empty reply is searched at its one position, also by a pattern that begins at a line start and
// fails there, which ICU's find() cannot be given on an empty text. The answers are plain ICU's on
// an empty string.
TEST(ValidateRegex, AnEmptyReplyIsSearchedWhereverThePatternBegins) {
  const std::pair<const char*, bool> cases[] = {
      {"(?<=0)(?m)^", false},    {"(?<=\\w)(?m)^", false}, {"(?m)(?<=0)^", false},
      {"(?<=0)(?m:^)", false},   {"(?<=9000)(?m)^", false}, {"(?<=0)(?m)^$", false},
      {"(?m)^(?=0)", false},     {"(?m)^\\b", false},
      {"(?<!0)(?m)^", true},     {"(?m)^$", true},          {"(?m)^(?=0)|^$", true},
      {"(?m)^\\B", true},       {"(?m)^(?!0)", true},
  };
  for (const auto& [pattern, found] : cases) EXPECT_EQ(validateRegex(Bytes{}, pattern), found) << pattern;
}

TEST(ToUInt32, BigEndianUnsignedAndNeverPastTheBuffer) {
  EXPECT_EQ(toUInt32(Bytes{0x00, 0x00, 0x01, 0x00}), 256u);
  // Only the first four bytes count, so the trailing 05 is ignored. A shorter buffer is not padded
  // on the right: 01 02 gives 258.
  EXPECT_EQ(toUInt32(Bytes{0x80, 0x00, 0x00, 0x00, 0x05}), 2147483648u);
  EXPECT_EQ(toUInt32(Bytes{0xFF, 0xFF, 0xFF, 0xFF}), 4294967295u);
  EXPECT_EQ(toUInt32(Bytes{0x01, 0x02}), 0x0102u);
  EXPECT_EQ(toUInt32(Bytes{}), 0u);
}

TEST(PaySubString, CountsCharactersAndClampsOutsideTheText) {
  struct Case {
    std::string text;
    std::int64_t start, length;
    std::string expected;
  };
  // A thumbs-up followed by a skin-tone modifier: eight bytes and two code points, but one
  // character to a reader. Cutting by bytes or code points would split it.
  const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // A length of -1 means up to the end; other negative lengths give nothing. A negative start uses
  // up length before the text begins: start -2 with length 3 covers positions -2, -1 and 0, so
  // only A remains. With kMin and kMax the range ends at -1, before the text, hence the empty
  // answer.
  const Case cases[] = {
      {"ABCDEFGHIJ", 6, -1, "GHIJ"},
      {"ABCDEFGHIJ", 1, 3, "BCD"},
      {"ABCDEFGHIJ", 10, -1, ""},
      {"ABCDEFGHIJ", 0, 0, ""},
      {"a" + thumbs + "b", 1, 1, thumbs},
      {"a" + thumbs + "b", 1, -1, thumbs + "b"},
      {"ABC", 5, -1, ""},      // start past the end
      {"ABC", 1, 9, "BC"},     // length past the end
      {"ABC", -2, 3, "A"},     // negative start keeps what exists
      {"ABC", 1, -5, ""},
      // 64-bit extremes: start + length and count - start would overflow if formed.
      {"ABC", 1, kMax, "BC"},
      {"ABC", -1, kMax, "ABC"},
      {"ABC", kMin, kMax, ""},
      {"ABC", kMin, -1, "ABC"},
      {"ABC", kMin, kMin, ""},
      {"ABC", kMax, kMax, ""},
      {"ABC", kMax, -1, ""},
      {"ABC", 0, kMin, ""},
      {"", kMax, kMax, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paySubString(c.text, c.start, c.length), c.expected) << c.text << " " << c.start << " " << c.length;
  }
}

TEST(UrlCoding, EncodesQueryComponentAndDecodesStrictly) {
  EXPECT_EQ(urlEncoded("a b"), "a%20b");
  // The separators = and & stay unescaped, so a query of several pairs keeps its structure.
  EXPECT_EQ(urlEncoded("a=b&c"), "a=b&c");
  EXPECT_EQ(urlDecoded("a%20b"), "a b");
  // One malformed escape voids the whole text; it is not copied through.
  EXPECT_EQ(urlDecoded("%zz"), "");
}

TEST(Json, WritesCompactObjectsOrNothing) {
  EXPECT_EQ(json({}), "{}");
  EXPECT_EQ(json({{"k", "v\"1"}}), R"({"k":"v\"1"})");
  EXPECT_EQ(json({{"k", "\xFF"}}), "");  // not UTF-8
}

}  // namespace
}  // namespace queldapay
