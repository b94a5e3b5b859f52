#pragma once

// The reading procedures that the transit-card readers share. A reader file holds only what is its
// own (AID, second SELECT, record P2/Le, card-number rule, deviations) and composes these.
//
// Length rule: every length test counts the data bytes read plus the two status bytes, so a short
// reply that happens to end in 90 00 is refused instead of having its status word decoded as data.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queldapay/platform/bytes.h"
#include "queldapay/platform/local_date.h"
#include "queldapay/profile/deal_info.h"
#include "queldapay/profile/pay_card_info.h"

namespace queldapay::detail {

// Sends one command through the bridge (hex text is a built-in constant and always valid).
Bytes send(std::string_view hexCommand);
Bytes send(ByteView command);

// The reply ends in 90 00 (what successRegex finds).
[[nodiscard]] bool passes(ByteView reply);
// The reply ends in 90 00 and some data byte before it is not zero (what dealSuccessRegex finds).
[[nodiscard]] bool dealPasses(ByteView reply);
// Returns the reply when it passes and holds at least `minLength` bytes, status word included;
// otherwise throws PayError::errorApduResponse carrying it.
Bytes expectSuccess(Bytes reply, std::size_t minLength = 0);

// The select step: SELECT by AID, then the reader's second SELECT (skipped when empty); each reply
// must pass, the first failing one is raised and nothing more is sent.
void selectStep(ByteView aid, std::string_view secondSelectHex);

// The single balance rule: "805C000204"; at least 4 data bytes + status word; unsigned 32-bit.
[[nodiscard]] std::int64_t singleBalance();

// The pair balance rule: "805C020204" (amount overdrawn), then "805C030204" (balance); both values
// non-zero raise overdraftBalanceBothValue with the second reply; otherwise balance - overdrawn,
// which may be negative and is never wrapped.
[[nodiscard]] std::int64_t pairBalance();

// Reads a BCD date (four bytes YYYYMMDD) at `offset` of a reply the caller already length-checked.
[[nodiscard]] PayDate dateAt(ByteView reply, std::size_t offset);

// The card-file read: "00B0950000", at least 28 data bytes + status word. Returns the reply; the
// validity dates are at offsets 20 (start) and 24 (end).
[[nodiscard]] Bytes readCardFile();

// One decoded 23-byte transit record.
struct TransitRecord {
  std::uint32_t amount = 0;  // bytes 5..8
  int typeCode = 0;          // byte 9
  PayDate time;              // BCD date at 16..19 plus the BCD time of day at 20..22
};
// The record's bytes must already be checked (at least 23 data bytes). Hour, minute and second are
// BCD like the date; a time that is not valid BCD or beyond 23:59:59 adds nothing to the date.
[[nodiscard]] TransitRecord decodeTransitRecord(ByteView reply);

// What a list rule makes of one record reply that passed: a deal, or nothing to skip it.
using ListRule = std::function<std::optional<DealInfo>(ByteView reply)>;

// The record loop: READ RECORD "00B2" + n (01..0A, upper-case hex) + `p2AndLe` for n = 1..count.
// A reply that fails dealPasses or is shorter than `minLength` (default 23 data bytes + status word)
// ends the loop without error; a transmit error is raised and discards the list.
[[nodiscard]] std::vector<DealInfo> recordLoop(std::string_view p2AndLe, const ListRule& rule,
                                               std::size_t minLength = 25, int count = 10);

// The trip list rule: amount 0 skipped; type 1, 2, 11, 12 -> recharge; anything else localConsumption.
[[nodiscard]] std::optional<DealInfo> tripRule(ByteView reply);
// The top-up list rule: every record, amount 0 included, as recharge.
[[nodiscard]] std::optional<DealInfo> topUpRule(ByteView reply);

// The whole dialogue of the readers that compose the procedures above unchanged: the select step
// with the card's second SELECT, its balance rule, the card file (dates at 20 and 24 and the card's
// own number rule) and 23-byte records. Only the values differ from card to card.
struct StandardDialogue {
  Bytes aid;
  std::string_view secondSelect;  // hex
  std::string_view tripRecords;   // P2 and Le of the trip records, hex
  std::string_view topUpRecords;  // P2 and Le of the top-up records, hex
  std::int64_t (*readBalance)();  // singleBalance or pairBalance
  std::string (*cardNumber)(ByteView cardFile);  // on a reply that passed readCardFile()

  [[nodiscard]] std::int64_t balance() const;
  [[nodiscard]] std::vector<DealInfo> trips() const;
  [[nodiscard]] std::vector<DealInfo> topUps() const;
  [[nodiscard]] PayCardInfo cardInformation() const;
};

}  // namespace queldapay::detail
