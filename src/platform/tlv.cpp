/*
 * Reads and writes nested tag-length-value elements. Parser takes a tag, a length and a value from
 * the front of a buffer, and parses the value of a constructed element again as a sequence one
 * level deeper. Each Element keeps its raw value bytes beside the parsed children, and encoding
 * uses the bytes alone. Any malformed part makes the whole call return nullopt, never a partial
 * result.
 */
#include "queldapay/platform/tlv.h"

#include <utility>

#include "queldapay/platform/hex.h"

namespace queldapay::tlv {
namespace {

// In a tag's first byte, 0x20 says the value holds elements, and all bits of 0x1F set say more tag
// bytes follow. In a later byte, 0x80 says yet another follows.
constexpr std::uint8_t kConstructedBit = 0x20;
constexpr std::uint8_t kTagNumberMask = 0x1F;
constexpr std::uint8_t kMoreTagBytes = 0x80;

// Writes the shortest form: 5 as 05, 200 as 81 C8, 300 as 82 01 2C.
void appendLength(Bytes& out, std::size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<std::uint8_t>(length));
  } else if (length <= 0xFF) {
    out.push_back(0x81);
    out.push_back(static_cast<std::uint8_t>(length));
  } else if (length <= 0xFFFF) {
    out.push_back(0x82);
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
  } else {
    // Three bytes hold at most 0xFFFFFF; a larger length would lose its high bits, so value sizes
    // must stay within that.
    out.push_back(0x83);
    out.push_back(static_cast<std::uint8_t>(length >> 16));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
  }
}

// Accepts 5A or 9F 02, but not 9F alone, which announces a further byte, nor 5A 01, which has one
// too many.
bool wellFormedTag(ByteView tag) {
  if (tag.empty() || tag.size() > 3) return false;
  const bool multiByte = (tag[0] & kTagNumberMask) == kTagNumberMask;
  if (!multiByte) return tag.size() == 1;
  if (tag.size() == 1) return false;
  for (std::size_t i = 1; i < tag.size(); ++i) {
    // The continuation bit must be set on each later byte except the last.
    const bool more = (tag[i] & kMoreTagBytes) != 0;
    if (more != (i + 1 < tag.size())) return false;
  }
  return true;
}

}  // namespace

// The number is the tag's bytes read high byte first: 0x9F02 gives 9F 02. The size picks the byte
// count, then the bytes must agree with it.
std::optional<Bytes> tagBytes(std::uint32_t tag) {
  Bytes out;
  if (tag <= 0xFF) {
    out = {static_cast<std::uint8_t>(tag)};
  } else if (tag <= 0xFFFF) {
    out = {static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag)};
  } else if (tag <= 0xFFFFFF) {
    out = {static_cast<std::uint8_t>(tag >> 16), static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag)};
  } else {
    return std::nullopt;
  }
  if (!wellFormedTag(out)) return std::nullopt;
  return out;
}

// Reads elements from a buffer, never past its end.
struct Parser {
  // A view, so the buffer must outlive the parser; elements copy their values out of it.
  ByteView data;
  // Never exceeds data.size(), which keeps the subtractions below from wrapping.
  std::size_t pos = 0;

  [[nodiscard]] bool atEnd() const { return pos == data.size(); }

  // Consumes bytes even when it fails, so a parser is of no further use after nullopt.
  std::optional<std::uint32_t> readTag(bool& constructed) {
    if (atEnd()) return std::nullopt;
    const std::uint8_t first = data[pos++];
    constructed = (first & kConstructedBit) != 0;
    std::uint32_t tag = first;
    if ((first & kTagNumberMask) != kTagNumberMask) return tag;
    for (int extra = 1; extra <= 2; ++extra) {
      if (atEnd()) return std::nullopt;
      const std::uint8_t next = data[pos++];
      tag = (tag << 8) | next;
      if ((next & kMoreTagBytes) == 0) return tag;
    }
    return std::nullopt;  // a fourth tag byte would be needed
  }

  // Accepts lengths longer than needed, such as 81 05 for 5. The element then encodes with the
  // short form 05.
  std::optional<std::size_t> readLength() {
    if (atEnd()) return std::nullopt;
    const std::uint8_t first = data[pos++];
    if (first < 0x80) return first;
    const std::size_t count = first & 0x7F;
    // 80 (indefinite) and forms beyond 83 are not used by cards and are refused.
    if (count == 0 || count > 3) return std::nullopt;
    if (data.size() - pos < count) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | data[pos++];
    return length;
  }

  std::optional<Element> readElement(int depth) {
    if (depth > Element::kMaxDepth) return std::nullopt;
    bool constructed = false;
    const auto tag = readTag(constructed);
    if (!tag) return std::nullopt;
    const auto length = readLength();
    // The declared length must fit in the bytes left, checked before the value is sliced.
    if (!length || data.size() - pos < *length) return std::nullopt;
    Element element;
    element.tag_ = *tag;
    element.constructed_ = constructed;
    const ByteView value = data.subspan(pos, *length);
    element.value_.assign(value.begin(), value.end());
    pos += *length;
    if (constructed) {
      // Children come from a parser of their own over the same bytes, so pos here is already past
      // them. One bad child refuses the parent.
      auto children = readSequence(value, depth + 1);
      if (!children) return std::nullopt;
      element.children_ = std::move(*children);
    }
    return element;
  }

  // Empty input is an empty list, not a failure. Every element takes at least a tag and a length
  // byte, so the loop ends.
  static std::optional<std::vector<Element>> readSequence(ByteView bytes, int depth) {
    Parser inner{bytes};
    std::vector<Element> out;
    while (!inner.atEnd()) {
      auto element = inner.readElement(depth);
      if (!element) return std::nullopt;
      out.push_back(std::move(*element));
    }
    return out;
  }

  // Checks nothing: callers must pass a well-formed tag, and children that match the value's
  // bytes.
  static Element make(std::uint32_t tag, bool constructed, Bytes value, std::vector<Element> children) {
    Element element;
    element.tag_ = tag;
    element.constructed_ = constructed;
    element.value_ = std::move(value);
    element.children_ = std::move(children);
    return element;
  }
};

// A primitive tag takes any bytes within the size limit; a constructed one needs a value that
// parses completely into elements.
std::optional<Element> Element::build(std::uint32_t tag, ByteView value) {
  const auto bytes = tagBytes(tag);
  if (!bytes || value.size() > kMaxValueLength) return std::nullopt;
  const bool constructed = ((*bytes)[0] & kConstructedBit) != 0;
  std::vector<Element> children;
  if (constructed) {
    auto parsed = Parser::readSequence(value, 1);
    if (!parsed) return std::nullopt;
    children = std::move(*parsed);
  }
  return Parser::make(tag, constructed, Bytes(value.begin(), value.end()), std::move(children));
}

// Joins the children's encodings into the value: tag 0x70 with the child 5A 01 12 encodes as 70 03
// 5A 01 12. A primitive tag is refused.
std::optional<Element> Element::build(std::uint32_t tag, std::vector<Element> children) {
  const auto bytes = tagBytes(tag);
  if (!bytes || ((*bytes)[0] & kConstructedBit) == 0) return std::nullopt;
  Bytes value;
  for (const auto& child : children) {
    const Bytes encoding = child.encoded();
    if (value.size() + encoding.size() > kMaxValueLength) return std::nullopt;
    value.insert(value.end(), encoding.begin(), encoding.end());
  }
  return Parser::make(tag, true, std::move(value), std::move(children));
}

// Exactly one element: bytes left over after it are a failure.
std::optional<Element> Element::parse(ByteView data) {
  Parser parser{data};
  auto element = parser.readElement(1);
  if (!element || !parser.atEnd()) return std::nullopt;
  return element;
}

std::optional<std::vector<Element>> Element::parseSequence(ByteView data) { return Parser::readSequence(data, 1); }

// Looks at direct children only and returns the first match. The pointer is into this element and
// must not outlive it.
const Element* Element::child(std::uint32_t tag) const {
  for (const auto& c : children_) {
    if (c.tag_ == tag) return &c;
  }
  return nullptr;
}

Bytes Element::encoded() const {
  Bytes out = tagBytes(tag_).value();  // every element was made from a well-formed tag
  appendLength(out, value_.size());
  out.insert(out.end(), value_.begin(), value_.end());
  return out;
}

std::string Element::hex() const { return hex::encode(encoded()); }

}  // namespace queldapay::tlv
