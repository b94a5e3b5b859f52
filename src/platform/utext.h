#pragma once

// ICU's view of a UTF-8 text without copying it, closed with its owner. The text must outlive it.

#include <unicode/utext.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace queldapay::detail {

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};
using UTextPtr = std::unique_ptr<UText, UTextCloser>;

inline UTextPtr openUtf8(std::string_view s, UErrorCode& status) {
  return UTextPtr(utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status));
}

}  // namespace queldapay::detail
