#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>

#include "queldapay/host/ql_service_card_id.h"
#include "sim/sim_service_core.h"

namespace queldapay::sim {

// The simulated answer to the card-number request: a table from the card's own number to the
// server's card ID.
class SimCardIDService : public virtual QLServiceCardIDAPI, public virtual SimServiceCore {
 public:
  struct Answer {
    std::optional<std::string> code = "0000";
    std::optional<std::string> msg = "success";
    std::optional<std::string> cardID;
  };

  // The answer for a card number; numbers without one get code "0000" and no card ID.
  void setCardIDAnswer(const std::string& cardNumber, Answer answer);
  // The request call returns no request object (a host may give none); the answer still comes.
  void setReturnsNoRequest(bool none) { returnsNoRequest_ = none; }

  std::shared_ptr<QLServiceRequest> wallet_cardIDWithCityID(const std::string& cityID, const std::string& aid,
                                                            const std::string& cardNumber,
                                                            CardIDCompletion completion) override;

 private:
  std::mutex answersMutex_;
  std::map<std::string, Answer> answers_;
  std::atomic<bool> returnsNoRequest_{false};
};

}  // namespace queldapay::sim
