/*
 * Fills a new card record from a city: its code, its aid as hex text and the current time.
 */
#include "queldapay/paycloud/bind_card.h"

#include <chrono>

#include "queldapay/platform/hex.h"

namespace queldapay {

BindCard::BindCard(const PayCity& city) : lastUpdateTime_(localdate::now()) {
  const auto info = city.info();
  cityCode_ = info.code;
  applicationID_ = hex::encode(info.aid);
}

}  // namespace queldapay
