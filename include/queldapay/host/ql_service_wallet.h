#pragma once

namespace queldapay {

// The wallet-cloud requests (wallet_) of the host's service object: scripts, orders, fees, cities,
// agreements.
class QLServiceWalletAPI {
 public:
  virtual ~QLServiceWalletAPI() = default;
};

}  // namespace queldapay
