#pragma once

// The server card-number request: the readers whose cards show the server's card ID instead of
// their own number ask the host's service object for it and wait for the answer.

#include <string>

namespace queldapay::detail {

class CardIDRequest {
 public:
  // The city ID every such request carries, whichever reader sends it.
  static constexpr const char* cityID = "9005";
  static constexpr double defaultTimeout = 30.0;

  // For a reader that has sent its last command: ends the card operation's hold on the channel (a
  // service object may take its own server's time inside the request call, and the card is free
  // meanwhile), sends wallet_cardIDWithCityID from the calling thread and blocks it until the
  // completion answers: the card ID when the status code is "0000" and a card ID came, else the
  // empty text. `printRequest` lets the returned request print itself, which happens only with debug
  // printing on. Without a service object nothing is sent and the answer is the empty text.
  // Throws PayError::timeout when no answer comes within timeout() (a later answer is then dropped
  // with the box), PayError::networkError when the service object throws.
  [[nodiscard]] static std::string cardID(const std::string& aidText, const std::string& cardNumber,
                                          bool printRequest);

  // The wait's bound in seconds, process-wide; tests shorten it.
  [[nodiscard]] static double timeout();
  static void setTimeout(double seconds);
};

}  // namespace queldapay::detail
