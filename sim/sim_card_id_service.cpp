/*
 * Answers card-number requests from a table that a test fills: each request is recorded, its
 * answer looked up by card number and passed to the completion through deliver().
 */
#include "sim/sim_card_id_service.h"

namespace queldapay::sim {

void SimCardIDService::setCardIDAnswer(const std::string& cardNumber, Answer answer) {
  std::lock_guard lock(answersMutex_);
  answers_[cardNumber] = std::move(answer);
}

std::shared_ptr<QLServiceRequest> SimCardIDService::wallet_cardIDWithCityID(const std::string& cityID,
                                                                            const std::string& aid,
                                                                            const std::string& cardNumber,
                                                                            CardIDCompletion completion) {
  auto request = record("wallet_cardIDWithCityID", {{"cityID", cityID}, {"aid", aid}, {"cardNumber", cardNumber}});
  Answer answer;
  {
    // The answer is copied and the lock released before delivery, so the completion may itself
    // call setCardIDAnswer. A later change to the table does not alter an answer already taken.
    std::lock_guard lock(answersMutex_);
    if (const auto it = answers_.find(cardNumber); it != answers_.end()) answer = it->second;
  }
  deliver("wallet_cardIDWithCityID",
          [completion = std::move(completion), answer] { completion(answer.code, answer.msg, answer.cardID); });
  return returnsNoRequest_ ? nullptr : request;
}

}  // namespace queldapay::sim
