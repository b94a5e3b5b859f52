#pragma once

// BER tag-length-value elements as smart cards use them: tags of one to three bytes, lengths in the
// short form or the long forms 81, 82 and 83, constructed elements (bit 6 of the first tag byte)
// holding a sequence of child elements. Parsing is strict: every length is checked against the data,
// and anything truncated, left over or not well formed gives no value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "queldapay/platform/bytes.h"

namespace queldapay::tlv {

class Element {
 public:
  // The largest value the 83 length form can carry.
  static constexpr std::size_t kMaxValueLength = 0xFFFFFF;
  // Constructed elements nested deeper than this are refused, so hostile input cannot exhaust the stack.
  static constexpr int kMaxDepth = 32;

  // An element from its tag (as an integer, 0x4F or 0x9F70) and its value. No value when the tag is
  // not a well-formed BER tag of one to three bytes, when the value is too long for the 83 form, or
  // when the tag is constructed and the value is not a well-formed sequence of elements.
  [[nodiscard]] static std::optional<Element> build(std::uint32_t tag, ByteView value);
  // A constructed element from its children; no value when the tag is not a well-formed constructed tag
  // or the children's encodings are too long.
  [[nodiscard]] static std::optional<Element> build(std::uint32_t tag, std::vector<Element> children);

  // Exactly one element: no value when the data is empty, malformed, truncated, or holds bytes after the
  // first element (a reply that carries more than was asked for is not quietly cut short).
  [[nodiscard]] static std::optional<Element> parse(ByteView data);
  // A sequence of elements filling the data exactly; the empty data is the empty sequence.
  [[nodiscard]] static std::optional<std::vector<Element>> parseSequence(ByteView data);

  [[nodiscard]] std::uint32_t tag() const { return tag_; }
  [[nodiscard]] bool isConstructed() const { return constructed_; }
  [[nodiscard]] const Bytes& value() const { return value_; }
  // The direct children; empty for a primitive element.
  [[nodiscard]] const std::vector<Element>& children() const { return children_; }
  // The first direct child with this tag, or null.
  [[nodiscard]] const Element* child(std::uint32_t tag) const;

  // Tag, length in its shortest form, value.
  [[nodiscard]] Bytes encoded() const;
  // The encoding as lower-case hex text.
  [[nodiscard]] std::string hex() const;

  friend bool operator==(const Element&, const Element&) = default;

 private:
  Element() = default;

  std::uint32_t tag_ = 0;
  bool constructed_ = false;
  Bytes value_;
  std::vector<Element> children_;

  friend struct Parser;
};

// The bytes of a tag given as an integer, or no value when it is not a well-formed BER tag of one to
// three bytes.
[[nodiscard]] std::optional<Bytes> tagBytes(std::uint32_t tag);

}  // namespace queldapay::tlv
