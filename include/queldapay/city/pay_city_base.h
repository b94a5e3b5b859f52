#pragma once

#include <cstdint>
#include <string>

#include "queldapay/platform/bytes.h"

namespace queldapay {

// Secure-element constants shared by the readers and the secure-element service.
// The issuer security domain.
[[nodiscard]] const Bytes& ISD_AID();
// The contactless registry service.
[[nodiscard]] const Bytes& CRS_AID();
// The pass patterns of single commands and of record replies, for callers that search with them.
[[nodiscard]] const std::string& successRegex();
[[nodiscard]] const std::string& dealSuccessRegex();
inline constexpr std::int64_t defaultDealCount = 10;
inline constexpr std::int64_t defaultChannel = 0;

// The base of every reader: the SELECT builder and the two contactless-registry operations.
class PayCityBase {
 public:
  // 00 A4 04 00, Lc, AID; no Le.
  [[nodiscard]] static Bytes select(ByteView aid);

  // Whether the applet is activated for contactless use. Opens the channel itself.
  [[nodiscard]] static bool isDefault(ByteView aid);
  // Activates or deactivates the applet. Opens the channel itself.
  static void setDefault(bool isDefault, ByteView aid);

 protected:
  PayCityBase() = default;
  ~PayCityBase() = default;
};

}  // namespace queldapay
