/*
 * Checks text helpers on raw UTF-8 bytes: grapheme boundaries are byte offsets, and percent
 * decoding gives a value only if the decoded bytes are valid UTF-8.
 */
#include "queldapay/platform/text.h"

#include <gtest/gtest.h>

namespace queldapay {
namespace {

TEST(Graphemes, CountsUserPerceivedCharacters) {
  // The literal is split before b because a hex escape swallows each hex digit that follows it.
  // The string is 1 + 8 + 1 = 10 bytes, and both ends count as boundaries, so three graphemes give
  // four of them and empty text gives one.
  const std::string s = "a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "b";  // a, thumbs-up with skin tone, b
  const auto bounds = text::graphemeBoundaries(s);
  ASSERT_EQ(bounds.size(), 4u);
  EXPECT_EQ(bounds[1], 1u);
  EXPECT_EQ(bounds[2], 9u);
  EXPECT_EQ(bounds[3], s.size());
  EXPECT_EQ(text::graphemeBoundaries("").size(), 1u);
}

TEST(Utf8, RejectsMalformedSequences) {
  EXPECT_TRUE(text::isValidUtf8("a\xE4\xBD\xA0"));
  EXPECT_FALSE(text::isValidUtf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(text::isValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(text::isValidUtf8("\xE4\xBD"));          // truncated
}

TEST(Percent, EncodesPerAllowedSet) {
  // The query set keeps separators such as & and = as they are, so it suits a whole query; the
  // unreserved set escapes them, as a single value needs.
  EXPECT_EQ(text::percentEncode("a b&c=d+e/?:@~", text::PercentSet::urlQuery), "a%20b&c=d+e/?:@~");
  EXPECT_EQ(text::percentEncode("a b&c=d+e%", text::PercentSet::unreserved), "a%20b%26c%3Dd%2Be%25");
  EXPECT_EQ(text::percentEncode("\xE4\xBD\xA0", text::PercentSet::unreserved), "%E4%BD%A0");
}

TEST(Percent, DecodesOrGivesNothing) {
  EXPECT_EQ(text::percentDecode("a%20b"), "a b");
  EXPECT_EQ(text::percentDecode("%E4%BD%A0"), "\xE4\xBD\xA0");
  EXPECT_EQ(text::percentDecode("%zz"), std::nullopt);
  EXPECT_EQ(text::percentDecode("%2"), std::nullopt);
  EXPECT_EQ(text::percentDecode("%FF"), std::nullopt);  // not UTF-8
}

}  // namespace
}  // namespace queldapay
