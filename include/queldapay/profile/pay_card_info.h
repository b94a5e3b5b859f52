#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "queldapay/platform/local_date.h"

namespace queldapay {

// What a card reader decodes from one card. Both dates start at the moment of creation, read from
// the clock once each, validity first.
struct PayCardInfo {
  std::string number{};
  PayDate validity = localdate::now();
  PayDate startDate = localdate::now();
  std::int64_t balance = 0;  // in the card's own unit, never scaled
};

}  // namespace queldapay
