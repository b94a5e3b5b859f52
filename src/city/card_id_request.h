#pragma once

// The server card-number request: the readers whose cards show the server's card ID instead of
// their own number ask the host's service object for it and wait for the answer.

#include <string>

#include "queldapay/tool/pay_sync_value.h"

namespace queldapay::detail {

// One request, sent when it is made and answered by wait(). A reader makes it at its fixed place
// among its commands, sends the rest of them, and only then waits, with the channel free for other
// threads: nobody's card work waits on the server.
class CardIDRequest {
 public:
  // The city ID every such request carries, whichever reader sends it.
  static constexpr const char* cityID = "9005";
  static constexpr double defaultTimeout = 30.0;

  // Sends wallet_cardIDWithCityID from the calling thread. `printRequest` lets the returned request
  // print itself, which happens only with debug printing on. Without a service object nothing is
  // sent and the answer is the empty text.
  CardIDRequest(const std::string& aidText, const std::string& cardNumber, bool printRequest);

  // Blocks the calling thread, with its hold on the channel let go meanwhile, until the completion
  // answers: the card ID when the status code is "0000" and a card ID came, else the empty text.
  // Throws PayError::timeout when no answer comes within timeout(); a later answer is then dropped
  // with the box. Call once, after the reader's last command.
  [[nodiscard]] std::string wait() const;

  // A request and its wait at once, for a caller with no commands left to send.
  [[nodiscard]] static std::string cardID(const std::string& aidText, const std::string& cardNumber,
                                          bool printRequest);

  // The wait's bound in seconds, process-wide; tests shorten it.
  [[nodiscard]] static double timeout();
  static void setTimeout(double seconds);

 private:
  // The completion holds its own copy of the box: it may run after the wait has given up, or more
  // than once, and must then find a live box that nobody reads any more.
  PaySyncValue<std::string> box_;
};

}  // namespace queldapay::detail
