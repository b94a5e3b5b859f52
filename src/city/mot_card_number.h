#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "queldapay/platform/bytes.h"
#include "queldapay/profile/deal_info.h"
#include "queldapay/profile/pay_card_info.h"

namespace queldapay::detail {

// The card-number text of the Jilin, Guangxi, Jingjinji and Jiangsu card files: the lower-case hex of
// bytes 10 to 19 without its first digit (nineteen characters, nothing padded or converted). The
// reply must already have passed the card-file read, which guarantees those bytes.
[[nodiscard]] std::string motCardNumber(ByteView cardFile);

// The dialogue that the Jilin, Guangxi and Jiangsu cards share: the common select step with the
// card's own second SELECT, the pair balance rule, the card-file number above and 23-byte records.
// Only the commands differ from card to card.
struct MotCardDialogue {
  Bytes aid;
  std::string_view secondSelect;  // hex
  std::string_view tripRecords;   // P2 and Le of the trip records, hex
  std::string_view topUpRecords;  // P2 and Le of the top-up records, hex

  [[nodiscard]] std::int64_t balance() const;
  [[nodiscard]] std::vector<DealInfo> trips() const;
  [[nodiscard]] std::vector<DealInfo> topUps() const;
  [[nodiscard]] PayCardInfo cardInformation() const;
};

}  // namespace queldapay::detail
