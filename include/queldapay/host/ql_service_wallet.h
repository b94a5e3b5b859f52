#pragma once

namespace queldapay {

// The wallet-cloud requests (wallet_) of the host's service object: card scripts, orders and fees.
class QLServiceWalletAPI {
 public:
  virtual ~QLServiceWalletAPI() = default;
};

}  // namespace queldapay
