/*
 * Pins the TLV codec from both sides: elements are built from a tag and a value or children,
 * encoded, and parsed back to the same content. Building and parsing report failure through an
 * empty optional, so a test asserts the result before it looks inside. Parsing is strict: an
 * element, a constructed value or a sequence has to use up its bytes exactly, and nesting is
 * bounded.
 */
#include "queldapay/platform/tlv.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "queldapay/platform/hex.h"

namespace queldapay::tlv {
namespace {

// Turns hex digits into bytes, so that expected encodings can be read as tag, length and value.
Bytes h(std::string_view text) { return hex::literal(text); }

TEST(Tlv, BuildsPrimitiveElementsWithTheirEncoding) {
  const auto aid = Element::build(0x4F, h("A000000151000000"));
  ASSERT_TRUE(aid);
  EXPECT_EQ(aid->hex(), "4f08a000000151000000");
  EXPECT_EQ(aid->tag(), 0x4Fu);
  EXPECT_FALSE(aid->isConstructed());
  EXPECT_TRUE(aid->children().empty());

  const auto state = Element::build(0x9F70, h("0701"));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->encoded(), h("9F70020701"));
  // The low five bits of DF are all set, so the tag goes on; 81 has its high bit set and continues
  // it, and 01 ends it. The length byte 01 comes after those three tag bytes.
  const auto threeByteTag = Element::build(0xDF8101, h("AA"));
  ASSERT_TRUE(threeByteTag);
  EXPECT_EQ(threeByteTag->hex(), "df810101aa");
}

TEST(Tlv, UsesTheShortestLengthFormAndReadsEveryForm) {
  struct Case {
    std::size_t size;
    std::string header;
  };
  // The sizes sit on both sides of each change of length form. Up to 0x7F the length is its own
  // single byte; 0x80 needs 81 80, 0x100 needs 82 01 00 and 0x10000 needs 83 01 00 00. Each header
  // string also holds the tag 04, and half its digits is its size in bytes.
  for (const auto& [size, header] : {Case{0, "0400"}, Case{0x7F, "047f"}, Case{0x80, "048180"}, Case{0xFF, "0481ff"},
                                     Case{0x100, "04820100"}, Case{0xFFFF, "0482ffff"}, Case{0x10000, "0483010000"}}) {
    const Bytes value(size, 0x5A);
    const auto element = Element::build(0x04, value);
    ASSERT_TRUE(element) << size;
    const Bytes encoding = element->encoded();
    EXPECT_EQ(hex::encode(ByteView(encoding).first(header.size() / 2)), header);
    EXPECT_EQ(encoding.size(), header.size() / 2 + size);
    const auto back = Element::parse(encoding);
    ASSERT_TRUE(back) << size;
    EXPECT_EQ(back->value(), value);
  }
  // A long form where the short one would do is still well formed.
  const auto loose = Element::parse(h("4F8102AABB"));
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->value(), h("AABB"));
}

TEST(Tlv, RefusesTagsItCannotEncode) {
  // 1F announces further tag bytes but has none. 9F80 and DF8180 end in a byte whose high bit
  // promises another. 4F is complete by itself, so the 00 in 4F00 cannot belong to the tag. The
  // last value would take four bytes, one more than the codec accepts.
  for (const std::uint32_t tag : {0x1Fu, 0x9F80u, 0xDF8180u, 0x4F00u, 0x01000000u}) {
    EXPECT_FALSE(Element::build(tag, h("00"))) << std::hex << tag;
    EXPECT_FALSE(tagBytes(tag)) << std::hex << tag;
  }
  EXPECT_FALSE(Element::build(0x04, Bytes(Element::kMaxValueLength + 1, 0)));
}

TEST(Tlv, ParsesConstructedElementsIntoTheirDirectChildren) {
  // The outer length 0x13 is 19: ten bytes for 4F, five for 9F70 and four for E1, which itself
  // holds the empty element 04.
  const auto entry = Element::parse(h("6113" "4F08A000000151000000" "9F70020701" "E102" "0400"));
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->isConstructed());
  EXPECT_EQ(entry->tag(), 0x61u);
  ASSERT_EQ(entry->children().size(), 3u);
  EXPECT_EQ(entry->children()[0].value(), h("A000000151000000"));
  ASSERT_NE(entry->child(0x9F70), nullptr);
  EXPECT_EQ(entry->child(0x9F70)->value(), h("0701"));
  // Only direct children are looked at.
  EXPECT_EQ(entry->child(0x04), nullptr);
  ASSERT_EQ(entry->children()[2].children().size(), 1u);
  EXPECT_EQ(entry->children()[2].children()[0].tag(), 0x04u);
}

TEST(Tlv, BuildsConstructedElementsFromChildrenOrValue) {
  const auto aid = Element::build(0x4F, h("0102")).value();
  const auto state = Element::build(0x9F70, h("0700")).value();
  const auto entry = Element::build(0x61, std::vector<Element>{aid, state});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->hex(), "6109" "4f020102" "9f70020700");
  // Equality covers the whole optional, so a failed parse would not match the built entry.
  EXPECT_EQ(Element::parse(entry->encoded()), entry);

  const auto fromValue = Element::build(0x61, h("4F020102"));
  ASSERT_TRUE(fromValue);
  EXPECT_EQ(fromValue->children().size(), 1u);
  // The child header asks for five bytes and none follow, so the value does not parse as elements
  // and the build fails with it.
  EXPECT_FALSE(Element::build(0x61, h("4F05")));                     // a constructed value must be elements
  // Bit 0x20 of the first tag byte marks a constructed element: it is set in 61 and clear in 4F.
  EXPECT_FALSE(Element::build(0x4F, std::vector<Element>{aid}));     // children need a constructed tag
}

TEST(Tlv, RefusesMalformedOrTruncatedInputWithoutReadingPastIt) {
  const std::string_view cases[] = {
      "",                  // nothing
      "4F",                // tag without length
      "4F05AABB",          // value shorter than its length
      "4F81",              // long form without its length byte
      "4F8201",            // long form cut short
      "4F830000",          // three-byte length cut short
      "4F8400000001AA",    // four-byte lengths are not spoken
      "4F80AA0000",        // indefinite length
      "9F",                // multi-byte tag cut short
      "9F8181810100",      // a tag of four bytes
      "4F01AA00",          // a byte left over after the element
      "6104" "4F05AABB",   // a constructed element whose child is truncated
      "6104" "4F010000",   // a stray byte after the parent's last child
  };
  for (const auto text : cases) {
    EXPECT_FALSE(Element::parse(h(text))) << text;
  }
}

TEST(Tlv, RefusesNestingDeeperThanItsBound) {
  // Wraps an empty element in depth - 1 constructed ones, so the result has exactly depth levels.
  // The length is written in the two-byte form whatever its size; the first wrapper is 61 82 00 02
  // 04 00.
  auto nested = [](int depth) {
    Bytes data = h("0400");
    for (int i = 1; i < depth; ++i) {
      Bytes outer{0x61};
      outer.push_back(static_cast<std::uint8_t>(0x82));
      outer.push_back(static_cast<std::uint8_t>(data.size() >> 8));
      outer.push_back(static_cast<std::uint8_t>(data.size()));
      outer.insert(outer.end(), data.begin(), data.end());
      data = std::move(outer);
    }
    return data;
  };
  // The pair fixes the bound as inclusive: kMaxDepth levels parse and one more is refused.
  EXPECT_TRUE(Element::parse(nested(Element::kMaxDepth)));
  EXPECT_FALSE(Element::parse(nested(Element::kMaxDepth + 1)));
}

TEST(Tlv, ParsesSequencesThatFillTheDataExactly) {
  // No bytes make a valid sequence of no elements, whereas parsing a single element from no bytes
  // fails.
  const auto empty = Element::parseSequence({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  const auto two = Element::parseSequence(h("4F0101" "61034F0102"));
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].children()[0].value(), h("02"));

  // One bad element spoils the whole sequence; the complete element before it is not returned by
  // itself.
  EXPECT_FALSE(Element::parseSequence(h("4F0101" "61")));
}

}  // namespace
}  // namespace queldapay::tlv
