#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "queldapay/host/ql_service_request.h"

namespace queldapay {

// The card-number request of the readers that show the server's card ID instead of the card's own
// number.
class QLServiceCardIDAPI {
 public:
  // Status code ("0000" on success), message, card ID.
  using CardIDCompletion =
      std::function<void(std::optional<std::string> code, std::optional<std::string> msg, std::optional<std::string> cardID)>;

  virtual ~QLServiceCardIDAPI() = default;

  // The completion must run inside this call or on another thread than the caller's: the caller
  // blocks until it comes.
  virtual std::shared_ptr<QLServiceRequest> wallet_cardIDWithCityID(const std::string& cityID, const std::string& aid,
                                                                    const std::string& cardNumber,
                                                                    CardIDCompletion completion) = 0;
};

}  // namespace queldapay
