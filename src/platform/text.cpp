/*
 * Works on UTF-8 text byte by byte: finds grapheme boundaries, validates, percent-encodes and
 * decodes, checks URL characters and cleans text for a log. The strict decoder decodeAt decides
 * what is well formed for isValidUtf8, for percentDecode's last check and for loggable, so the
 * three agree. Grapheme splitting goes through ICU instead. No function keeps state between calls.
 */
#include "queldapay/platform/text.h"

#include <unicode/brkiter.h>

#include <memory>

#include "platform/loggable.h"
#include "platform/utext.h"

namespace queldapay::text {

// Byte offsets from 0 to the text's size, so neighbours delimit one grapheme and empty text gives
// just {0}. For "e", U+0301 and "x" (1 + 2 + 1 bytes) the result is {0, 3, 4}.
std::vector<std::size_t> graphemeBoundaries(std::string_view utf8) {
  std::vector<std::size_t> bounds{0};
  if (utf8.empty()) return bounds;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  auto subject = detail::openUtf8(utf8, status);
  // ICU calls do nothing once status holds a failure, so one check covers both calls above. The
  // fallback treats the whole text as a single grapheme.
  if (U_FAILURE(status) || !it) {
    bounds.push_back(utf8.size());
    return bounds;
  }
  it->setText(subject.get(), status);
  if (U_FAILURE(status)) {
    bounds.push_back(utf8.size());
    return bounds;
  }
  // With a UTF-8 UText the iterator reports native (byte) offsets.
  for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) {
    bounds.push_back(static_cast<std::size_t>(p));
  }
  if (bounds.back() != utf8.size()) bounds.push_back(utf8.size());
  return bounds;
}

namespace {

// The code point of the well-formed UTF-8 sequence at `i`, and its length in bytes; none for a byte
// that starts no such sequence (a stray continuation byte, an overlong form, a surrogate, a code
// point past U+10FFFF, or a sequence the text ends inside).
struct CodePoint {
  char32_t value;
  std::size_t length;
};

// Needs i < s.size(), which is not checked here. The lead byte gives the length and the top bits,
// and each continuation byte adds six more: E2 82 AC goes 0x2, 0x82, 0x20AC.
std::optional<CodePoint> decodeAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return CodePoint{c, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return std::nullopt;
  }
  // Compares with what is left, since i never passes the size and the subtraction cannot wrap.
  if (len > s.size() - i) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // The smallest value that needs this length. C1 81 decodes to 0x41, below 0x80, and is refused
  // as overlong.
  const char32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return CodePoint{cp, len};
}

// What a log reader may take for the end of a line or for a terminal command.
bool breaksALogLine(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto cp = decodeAt(s, i);
    if (!cp) return false;
    i += cp->length;
  }
  return true;
}

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Leaves '&', '=' and '+' as they are, so a single value that may contain them needs the
// unreserved set instead.
bool isQueryAllowed(unsigned char c) {
  if (isUnreserved(c)) return true;
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';':
    case '=': case ':': case '@': case '/': case '?':
      return true;
    default:
      return false;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Escapes bytes, not characters: é (C3 A9) becomes %C3%A9. '%' is in neither set and becomes %25,
// so encoding twice escapes twice.
std::string percentEncode(std::string_view text, PercentSet allowed) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = allowed == PercentSet::unreserved ? isUnreserved(c) : isQueryAllowed(c);
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kUpper[c >> 4]);
      out.push_back(kUpper[c & 0x0F]);
    }
  }
  return out;
}

// Turns only %XX back into bytes; a '+' stays a '+'. UTF-8 is checked at the end because one
// character may be spread over several escapes.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must be there: "%4" is refused, while "%41" passes with 2 < 3.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hexValue(text[i + 1]);
    const int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>((hi << 4) | lo));
    // The loop's own step passes the third character. Decoded bytes are not scanned again, so
    // "%2541" gives "%41".
    i += 2;
  }
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

// Checks characters only, not structure: no scheme or host is required. Escapes must be complete,
// but the bytes they stand for are not looked at, so "%FF" passes.
bool isURLText(std::string_view text) {
  if (text.empty()) return false;
  int fragments = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7F) return false;  // blanks, controls, non-ASCII
    switch (c) {
      case '"':
      case '<':
      case '>':
      case '\\':
      case '^':
      case '`':
      case '{':
      case '|':
      case '}':
        return false;
      case '#':
        if (++fragments > 1) return false;
        break;
      case '%': {
        const auto isHex = [](char h) {
          return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
        };
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
        i += 2;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

}  // namespace queldapay::text

namespace queldapay::detail {

// Output is never longer than the input, as a whole control character, even one of two bytes,
// becomes one space.
std::string loggable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = text::decodeAt(text, i);
    if (!cp) {
      out.push_back(' ');
      // Moves on by one byte only, so a good character right after a broken lead byte survives: E2
      // 41 becomes " A".
      ++i;
      continue;
    }
    if (text::breaksALogLine(cp->value)) {
      out.push_back(' ');
    } else {
      out.append(text.substr(i, cp->length));
    }
    i += cp->length;
  }
  return out;
}

}  // namespace queldapay::detail
