// The codecs that read bytes and texts from cards and servers. One byte picks the codec, the
// rest is its input. Besides crashes and undefined behaviour, each codec is held to the round trip or
// the rule its header promises: a broken promise aborts like a crash.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "queldapay/extension/codecs.h"
#include "queldapay/extension/date_codec.h"
#include "queldapay/platform/hex.h"
#include "queldapay/platform/local_date.h"
#include "queldapay/platform/text.h"
#include "queldapay/platform/tlv.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/tool/pay_sync_value.h"

namespace {

using namespace queldapay;

// Runs one group of codecs per input and holds its results against an inverse call or against a
// value worked out here on its own. LLVMFuzzerTestOneInput hands one provider to the chosen
// function, which draws its switches and numbers first and then the remaining bytes, so the order
// of draws decides what a saved input means. Refused input is mostly skipped, while accepted input
// must keep its promise. check prints the promise and aborts at once, so nothing after a failed
// check runs.
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

void fuzzTlv(FuzzedDataProvider& in) {
  const auto bytes = in.ConsumeRemainingBytes<std::uint8_t>();
  if (const auto element = tlv::Element::parse(bytes)) {
    // Long length forms re-encode shorter, so only the second trip must be exact.
    const Bytes once = element->encoded();
    const auto again = tlv::Element::parse(once);
    check(again && *again == *element && again->encoded() == once, "a parsed element reads back from its encoding");
    check(element->hex() == hex::encode(once), "hex() is the encoding's hex");
    // Only a non-null result is asked for, because two children may carry the same tag and child()
    // can return just one of them.
    for (const auto& child : element->children()) check(element->child(child.tag()) != nullptr, "child() finds a child");
  }
  if (const auto sequence = tlv::Element::parseSequence(bytes)) {
    for (const auto& e : *sequence) {
      if (e.isConstructed()) {
        // A child may have come with a longer length form than needed; rebuilt, it takes the shortest.
        const auto rebuilt = tlv::Element::build(e.tag(), e.children());
        check(rebuilt && rebuilt->isConstructed() && rebuilt->children() == e.children(), "an element rebuilds from its children");
      } else {
        const auto rebuilt = tlv::Element::build(e.tag(), e.value());
        check(rebuilt && *rebuilt == e, "an element rebuilds from its tag and value");
      }
    }
  }
}

void fuzzHex(FuzzedDataProvider& in) {
  const std::string text = in.ConsumeRemainingBytesAsString();
  if (const auto decoded = hex::decode(text)) {
    const std::string encoded = hex::encode(*decoded);
    // A lone digit is left out: encoding writes two digits per byte, so the result could not equal
    // a text of one. Any longer odd text that decodes fails the comparison.
    if (text.size() != 1) {
      std::string lower = text;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
      check(encoded == lower, "decoded hex encodes back to the same digits");
    }
  }
  // The same input is also used as plain bytes, so the second round trip runs even when the text
  // is no hex.
  const Bytes raw(text.begin(), text.end());
  check(hex::decode(hex::encode(raw)) == raw, "hex round trip");
}

void fuzzPercent(FuzzedDataProvider& in) {
  const bool unreserved = in.ConsumeBool();
  const std::string text = in.ConsumeRemainingBytesAsString();
  const auto set = unreserved ? text::PercentSet::unreserved : text::PercentSet::urlQuery;
  const std::string encoded = text::percentEncode(text, set);
  // The round trips hold only for UTF-8, since percentDecode must not return anything else, as the
  // check further down demands.
  if (text::isValidUtf8(text)) {
    check(text::percentDecode(encoded) == text, "percent round trip");
    check(urlDecoded(urlEncoded(text)) == text, "URL query round trip");
    // An empty text encodes to an empty text, which isURLText has to refuse.
    check(text.empty() || text::isURLText(encoded), "an encoded text is URL text");
  }
  if (const auto decoded = text::percentDecode(text)) check(text::isValidUtf8(*decoded), "a decoded text is UTF-8");
  (void)urlDecoded(text);
  if (text::isURLText(text)) {
    check(!text.empty(), "the empty text is no URL");
    for (const char c : text) check(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F, "URL text is printable ASCII");
  }
}

void fuzzDates(FuzzedDataProvider& in) {
  const auto mode = in.ConsumeIntegralInRange<int>(0, 2);
  if (mode == 0) {
    // Every day the codec accepts comes back as that very day.
    const std::string text = in.ConsumeRemainingBytesAsString();
    const auto date = localdate::parseYearMonthDay(text);
    const auto dateTime = localdate::parseDateTime(text);
    // Both parsers see the same text, and each may refuse it. One that took 2023-02-30 and rolled
    // it over to 2 March would fail the day comparison.
    for (const auto& d : {date, dateTime}) {
      if (!d) continue;
      int year = 0, month = 0, day = 0;
      check(std::sscanf(localdate::format(*d, "%Y %m %d").c_str(), "%d %d %d", &year, &month, &day) == 3, "a date formats");
      int wantYear = 0, wantMonth = 0, wantDay = 0;
      // Scanning stops after the third number, so a time of day is ignored: "2026-12-17 10:00:00"
      // gives 2026, 12 and 17.
      check(std::sscanf(text.c_str(), "%d-%d-%d", &wantYear, &wantMonth, &wantDay) == 3, "an accepted text has three numbers");
      check(year == wantYear && month == wantMonth && day == wantDay, "a decoded date keeps its day");
    }
    return;
  }
  const auto bytes = in.ConsumeRemainingBytes<std::uint8_t>();
  // No expected value exists for these bytes, whatever their count; the decoder and the formatting
  // after it only have to run cleanly.
  const PayDate date = mode == 1 ? bytesToPayDate(bytes) : threeBytesToPayDate(bytes);
  (void)localdate::format(date, "%Y-%m-%d %H:%M:%S");
}

void fuzzCharacters(FuzzedDataProvider& in) {
  const auto start = in.ConsumeIntegral<std::int64_t>();
  // A length of -1 means up to the end. A random 64-bit number would hardly ever hit it, so a flag
  // picks it.
  const auto length = in.ConsumeBool() ? std::int64_t{-1} : in.ConsumeIntegral<std::int64_t>();
  const std::string text = in.ConsumeRemainingBytesAsString();
  const auto bounds = text::graphemeBoundaries(text);
  check(!bounds.empty() && bounds.front() == 0 && bounds.back() == text.size() && std::is_sorted(bounds.begin(), bounds.end()),
        "character boundaries run from 0 to the end");
  // n characters have n + 1 boundaries. The sums use 128 bits because start + length can overflow
  // 64, as with the largest start and a length of 1.
  const auto count = static_cast<__int128>(bounds.size()) - 1;
  const __int128 first = std::clamp<__int128>(start, 0, count);
  __int128 last = first;
  // The end is counted from the unclamped start: with ten characters, start -2 and length 5 give
  // first 0 and last 3. A length below -1 leaves last at first, an empty range.
  if (length == -1) last = count;
  else if (length >= 0) last = std::clamp<__int128>(static_cast<__int128>(start) + length, first, count);
  const auto from = bounds[static_cast<std::size_t>(first)];
  const auto to = bounds[static_cast<std::size_t>(last)];
  check(paySubString(text, start, length) == text.substr(from, to - from), "paySubString gives the part of the range that exists");
}

void fuzzRadix(FuzzedDataProvider& in) {
  const auto value = in.ConsumeIntegral<std::int64_t>();
  const std::string text = toRadix16(value);
  check(!text.empty(), "a radix text is never empty");
  // A single byte keeps its leading zero, so 7 becomes "07".
  if (value >= 0 && value <= 255) {
    check(text.size() == 2 && toIntRadix16(value) == value, "one byte reads back");
  }
  (void)toIntRadix16(value);
  const auto data = in.ConsumeRemainingBytes<std::uint8_t>();
  const std::string combined = countHexCombin(data);
  // The count goes in front as one byte: A1 B2 gives "02a1b2". Longer data has no expected text
  // here.
  if (data.size() <= 255) check(combined == toRadix16(static_cast<std::int64_t>(data.size())) + hex::encode(data), "Lc and data");
  std::uint32_t want = 0;
  // The first byte is the highest, and short data is not padded on the right: 12 34 gives 0x1234,
  // and no data gives 0.
  for (std::size_t i = 0; i < std::min<std::size_t>(4, data.size()); ++i) want = (want << 8) | data[i];
  check(toUInt32(data) == want, "toUInt32 reads the first four bytes");
}

void fuzzJson(FuzzedDataProvider& in) {
  std::map<std::string, std::string> dictionary;
  bool utf8 = true;
  // Repeated keys do not grow the dictionary, but each string drawn uses up input, so the loop
  // still ends.
  while (in.remaining_bytes() > 0 && dictionary.size() < 16) {
    auto key = in.ConsumeRandomLengthString(64);
    auto value = in.ConsumeRandomLengthString(256);
    utf8 = utf8 && text::isValidUtf8(key) && text::isValidUtf8(value);
    dictionary[std::move(key)] = std::move(value);
  }
  // Keys written over by a later pair may have been the only bad ones.
  utf8 = std::all_of(dictionary.begin(), dictionary.end(),
                     [](const auto& kv) { return text::isValidUtf8(kv.first) && text::isValidUtf8(kv.second); });
  const std::string text = json(dictionary);
  if (!utf8) {
    check(text.empty(), "a dictionary that is not UTF-8 gives the empty text");
    return;
  }
  // Parsing without exceptions marks bad text as discarded, which must be tested before get, as
  // get would throw on it. An empty dictionary must read back as an empty object.
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  check(!parsed.is_discarded() && parsed.get<std::map<std::string, std::string>>() == dictionary, "a dictionary reads back");
}

// Waits of any length, sign or class: a value already there, or one that comes a moment later, is
// always taken, and no time-out is ever undefined behaviour.
void fuzzSyncValue(FuzzedDataProvider& in) {
  const int mode = in.ConsumeIntegralInRange<int>(0, 2);
  double timeout = 0;
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: timeout = std::numeric_limits<double>::infinity(); break;
    case 1: timeout = -std::numeric_limits<double>::infinity(); break;
    case 2: timeout = std::numeric_limits<double>::quiet_NaN(); break;
    case 3: timeout = std::numeric_limits<double>::max(); break;
    default: timeout = in.ConsumeFloatingPoint<double>(); break;
  }
  const PaySyncValue<int> box;
  if (mode == 0) {
    box.push(7);
    check(box.pop(timeout) == 7, "a waiting value is taken whatever the time-out");
  } else if (mode == 1) {
    // Nothing comes: only short waits are tried, and each must end in a time-out.
    if (!(timeout < 0.001)) timeout = std::isnan(timeout) ? timeout : 0.0005;
    // Negative waits and NaN reach pop unchanged, while infinity and other long waits have become
    // half a millisecond, as they would hang the run.
    try {
      (void)box.pop(timeout);
      check(false, "an empty box times out");
    } catch (const PayError& e) {
      check(e.kind() == PayError::Kind::timeout, "an empty box times out");
    }
  } else {
    // A value arrives shortly after a wait of at least a second began.
    if (!(timeout >= 1.0)) timeout = 1.0;
    // The thread holds a copy of the box, so the check passes only if copies share one value. NaN
    // and negative waits have become one second; infinity stays as it is.
    std::thread late([box] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      box.push(9);
    });
    int got = 0;
    // The time-out is swallowed so that join is reached: destroying a thread that is still
    // joinable ends the process without naming the promise. got then stays 0 and fails the check.
    try {
      got = box.pop(timeout);
    } catch (const PayError&) {
    }
    late.join();
    check(got == 9, "a long wait takes a value that comes later");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The provider takes this number from the last byte, modulo 9: 0x0B is 11 and picks case 2.
  // Another case changes the divisor and so remaps saved inputs. Empty input picks case 0.
  switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0: fuzzTlv(in); break;
    case 1: fuzzHex(in); break;
    case 2: fuzzPercent(in); break;
    case 3: fuzzDates(in); break;
    case 4: fuzzCharacters(in); break;
    case 5: fuzzRadix(in); break;
    case 6: fuzzJson(in); break;
    case 7: fuzzSyncValue(in); break;
    default: {
      const std::string text = in.ConsumeRemainingBytesAsString();
      (void)text::isURLText(text);
      (void)text::isValidUtf8(text);
      break;
    }
  }
  return 0;
}
