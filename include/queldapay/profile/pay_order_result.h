#pragma once

#include <optional>
#include <string>

#include "queldapay/platform/local_date.h"

namespace queldapay {

// What creating an order gives back; the wallet clouds fill every field.
struct PayOrderResult {
  PayDate expire;
  std::string signed_;  // the backend's signed order data; a secret, never printed ("signed" is a keyword)
  std::string orderNum;
  std::optional<std::string> payURL;  // the payment page
  std::optional<std::string> returnURL;
};

}  // namespace queldapay
