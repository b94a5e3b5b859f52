#pragma once

namespace queldapay {

// The wallet-cloud requests for city lists and service agreements.
class QLServiceWalletCityAPI {
 public:
  virtual ~QLServiceWalletCityAPI() = default;
};

}  // namespace queldapay
