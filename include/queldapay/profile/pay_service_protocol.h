#pragma once

#include <string>

namespace queldapay {

// A city card's service agreement, which the user reads and confirms before a card is opened.
class PayServiceProtocol {
 public:
  virtual ~PayServiceProtocol() = default;

  [[nodiscard]] virtual std::string url() const = 0;
  virtual void setUrl(std::string url) = 0;
  // The backend's identifier, by which the user's consent is confirmed.
  [[nodiscard]] virtual std::string identifier() const = 0;
  virtual void setIdentifier(std::string identifier) = 0;
  [[nodiscard]] virtual std::string title() const = 0;
  virtual void setTitle(std::string title) = 0;

 protected:
  PayServiceProtocol() = default;
  PayServiceProtocol(const PayServiceProtocol&) = default;
  PayServiceProtocol& operator=(const PayServiceProtocol&) = default;
};

}  // namespace queldapay
