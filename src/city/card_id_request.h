#pragma once

// The server card-number request: the readers whose cards show the server's card ID instead of
// their own number ask the host's service object for it and wait for the answer.

#include <optional>
#include <string>
#include <utility>

#include "platform/scoped_value.h"
#include "queldapay/city/city_card_apdu_protocol.h"

namespace queldapay::detail {

class CardIDRequest {
 public:
  // The city ID every such request carries, whichever reader sends it.
  static constexpr const char* cityID = "9005";
  static constexpr double defaultTimeout = 30.0;

  // What a reader asks: its AID as text, the card's own number, and whether the request's handle
  // prints itself (only with debug printing on).
  struct Query {
    std::string aidText;
    std::string cardNumber;
    bool printRequest = false;
  };

  // For a reader (`asker`) that has sent its last command. When a Deferred scope on this thread was
  // opened for that very reader, only records the query and gives the empty text: the card operation
  // asks once its own hold on the channel is over. Otherwise asks at once.
  // A reader is named by its interface on both sides, the reader's `this` and the card operation's
  // pointer alike: its address as its own class need not be the interface's.
  [[nodiscard]] static std::string cardID(Query query, const CityCardApduProtocol* asker);

  // Sends wallet_cardIDWithCityID from the calling thread and blocks it until the completion answers:
  // the card ID when the status code is "0000" and a card ID came, else the empty text. Without a
  // service object nothing is sent and the answer is the empty text. Throws PayError::timeout when no
  // answer comes within timeout() (a later answer is then dropped with the box), PayError::networkError
  // when the service object throws before it answers.
  [[nodiscard]] static std::string ask(const Query& query);

  // The scope in which a blocking card operation runs its reader: the reader's question waits, so that
  // the host's request call and the wait for its server leave the channel free. Only that reader's:
  // any other reader that the host runs meanwhile from its channel calls asks at once.
  class Deferred {
   public:
    explicit Deferred(const CityCardApduProtocol* reader);

    // The query the reader left, once.
    [[nodiscard]] std::optional<Query> take() { return std::exchange(query_, std::nullopt); }

   private:
    friend class CardIDRequest;
    const CityCardApduProtocol* const reader_;
    std::optional<Query> query_;
    const ScopedValue<Deferred*> mark_;  // the thread's innermost scope, for this one
  };

  // The wait's bound in seconds, process-wide; tests shorten it.
  [[nodiscard]] static double timeout();
  static void setTimeout(double seconds);
};

}  // namespace queldapay::detail
