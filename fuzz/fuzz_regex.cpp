// Check patterns come from servers and the text they search from cards: both are taken from the
// input here. Any single search that takes over a second is a finding, however the pattern is built.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "queldapay/extension/codecs.h"
#include "queldapay/platform/hex.h"
#include "extension/regex_engine.h"

namespace {

using namespace queldapay;

constexpr auto kLongestSearch = std::chrono::seconds(1);

template <class Search>
bool timed(const char* what, Search search) {
  const auto start = std::chrono::steady_clock::now();
  const bool found = search();
  const auto spent = std::chrono::steady_clock::now() - start;
  if (spent > kLongestSearch) {
    std::fprintf(stderr, "%s searched for %lld ms\n", what,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()));
    std::abort();
  }
  return found;
}

bool isHexDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool onCardData = in.ConsumeBool();
  const std::string pattern = in.ConsumeRandomLengthString(512);
  if (onCardData) {
    const auto bytes = in.ConsumeRemainingBytes<std::uint8_t>();
    const bool found = timed("validateRegex", [&] { return validateRegex(bytes, pattern); });
    // A run of hex digits is a pattern that matches itself in any case.
    if (isHexDigits(pattern)) {
      std::string lower = pattern;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
      if (hex::encode(bytes).find(lower) != std::string::npos && !found) {
        std::fprintf(stderr, "validateRegex missed the literal pattern\n");
        std::abort();
      }
    }
  } else {
    const std::string text = in.ConsumeRemainingBytesAsString();
    (void)timed("regexSearch", [&] { return detail::regexSearch(pattern, text); });
  }
  return 0;
}
