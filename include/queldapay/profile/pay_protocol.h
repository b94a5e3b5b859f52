#pragma once

#include <string>
#include <utility>

#include "queldapay/profile/pay_service_protocol.h"

namespace queldapay {

// The agreement as the wallet clouds build it: three texts, all empty until filled.
class PayProtocol final : public PayServiceProtocol {
 public:
  [[nodiscard]] std::string url() const override { return url_; }
  void setUrl(std::string url) override { url_ = std::move(url); }
  [[nodiscard]] std::string identifier() const override { return identifier_; }
  void setIdentifier(std::string identifier) override { identifier_ = std::move(identifier); }
  [[nodiscard]] std::string title() const override { return title_; }
  void setTitle(std::string title) override { title_ = std::move(title); }

 private:
  std::string url_;
  std::string identifier_;
  std::string title_;
};

}  // namespace queldapay
