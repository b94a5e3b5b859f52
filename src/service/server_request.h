#pragma once

// The one road of every server request that the clouds send: the hop to the work queue where the
// request leaves from there, the service object's lookup, the error when there is none, an answer
// that reaches the application once, the hop back where the answer is due on the queue, and the
// judgement of the reply. An operation adds its arguments and the conversion of its payload.
//
// An empty callback is allowed everywhere: the request still goes, and its result is dropped.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bridge/service_call.h"
#include "platform/dispatch/pool.h"
#include "platform/once_callback.h"
#include "platform/uncaught_exception.h"
#include "profile/library_errors.h"
#include "queldapay/host/ql_service_api.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"

namespace queldapay::detail {

// The work queue is read at each hop, so a queue set in the meantime takes every later hop.
enum class SendFrom {
  caller,    // within the call, on the caller's thread
  payQueue,  // after a hop onto the work queue
};

enum class AnswerOn {
  payQueue,       // after a hop onto the work queue
  serviceThread,  // on the thread on which the service object answers
};

struct RequestRoute {
  SendFrom send = SendFrom::payQueue;
  AnswerOn answer = AnswerOn::payQueue;
  bool printed = false;  // the request is asked to print itself (only with debug printing on)
};

// How a busCard_ or busCardsBinding_ reply is judged: a false flag is a network error carrying the
// reply's message, the empty text when it has none.
struct FlagRule {
  bool success = false;
  std::optional<std::string> msg;

  [[nodiscard]] std::optional<PayError> error() const {
    if (success) return std::nullopt;
    return missingPayload();
  }
  // A true flag without the payload the operation needs fails the same way.
  [[nodiscard]] PayError missingPayload() const { return PayError::networkError(msg.value_or("")); }
};

// A rule (FlagRule, WalletRule) whose reply must also carry the payload that the operation needs.
template <class Rule>
struct PayloadRule {
  Rule rule;
  bool present = false;

  [[nodiscard]] std::optional<PayError> error() const {
    if (auto error = rule.error()) return error;
    if (!present) return rule.missingPayload();
    return std::nullopt;
  }
};

template <class Rule>
[[nodiscard]] PayloadRule<Rule> needsPayload(Rule rule, bool present) {
  return {std::move(rule), present};
}

// The application's side of one request, handed to the completion that the service object holds.
// `Values` are what the callback receives before its error; with an error they are the failure
// values that the operation named.
template <class... Values>
class Reply {
 public:
  using Callback = std::function<void(Values..., std::optional<PayError>)>;

  Reply(Callback callback, AnswerOn answerOn, std::tuple<Values...> failure)
      : once_(std::move(callback)), answerOn_(answerOn), failure_(std::move(failure)) {}

  // Judges a reply that carries nothing for the callback.
  template <class Rule>
    requires(sizeof...(Values) == 0)
  void answer(Rule rule) const {
    answer(std::move(rule), [] { return std::tuple<>(); });
  }

  // Judges a reply by `rule`; an accepted one gives the callback what `convert` makes of its
  // payload: the value itself, or a tuple of them when the callback takes several. Only the first
  // answer counts; the rule and the conversion run where the answer is due, and only for a callback.
  template <class Rule, class Convert>
  void answer(Rule rule, Convert convert) const {
    auto callback = once_.take();
    if (!callback || !*callback) return;
    auto handle = [callback = std::move(*callback), failure = failure_, rule = std::move(rule),
                   convert = std::move(convert)] {
      if (auto error = rule.error()) {
        callWith(callback, failure, std::move(error));
        return;
      }
      std::optional<decltype(convert())> converted;
      if (const auto refused = thrownBy([&] { converted.emplace(convert()); })) {
        callWith(callback, failure, ownError(refused));
        return;
      }
      if constexpr (sizeof...(Values) == 1) {
        callApplication(callback, std::move(*converted), std::nullopt);
      } else {
        callWith(callback, std::move(*converted), std::nullopt);
      }
    };
    if (answerOn_ == AnswerOn::payQueue) {
      PayTransmit::shared().payQueue().async(std::move(handle));
    } else {
      handle();
    }
  }

  // The decision between the answer and a failure, for the road to the service object.
  [[nodiscard]] const OnceCallback<Callback>& decision() const { return once_; }

  // Ends the request with the failure values and `error`, for the callback the decision gave.
  void failWith(const Callback& callback, std::optional<PayError> error) const {
    callWith(callback, failure_, std::move(error));
  }

 private:
  // Whatever the application's callback throws goes to the handler of uncaught exceptions, never
  // into the host's completion that may be calling it.
  template <class Tuple>
  static void callWith(const Callback& callback, Tuple&& values, std::optional<PayError> error) {
    std::apply(
        [&](auto&&... value) {
          callApplication(callback, std::forward<decltype(value)>(value)..., std::move(error));
        },
        std::forward<Tuple>(values));
  }

  OnceCallback<Callback> once_;
  AnswerOn answerOn_;
  std::tuple<Values...> failure_;
};

// One request on its route. The failure values follow the callback, e.g.
//   ServerRequest(route, std::move(callback), std::optional<PayOrderFee>()).send(...)
template <class... Values>
class ServerRequest {
 public:
  using Callback = typename Reply<Values...>::Callback;

  ServerRequest(RequestRoute route, std::type_identity_t<Callback> callback, Values... failure)
      : route_(route), reply_(std::move(callback), route.answer, std::tuple<Values...>(std::move(failure)...)) {}

  // `send(service, reply)` builds the arguments, sends the request with a completion that answers
  // through `reply`, and returns what the service object gave back. It runs where the route says,
  // and only when there is a service object; without one the callback gets the missing-service error
  // on the work queue.
  template <class Send>
  void send(Send send) && {
    auto go = [route = route_, reply = std::move(reply_), send = std::move(send)] {
      sendToService(
          reply.decision(), [&](QLServiceAPI& service) { return send(service, reply); },
          [&](Callback callback, PayError error) {
            // A request that cannot go ends on the work queue, whichever thread it was to leave from.
            if (route.send == SendFrom::payQueue) {
              reply.failWith(callback, std::move(error));
            } else {
              PayTransmit::shared().payQueue().async([reply, callback = std::move(callback), error = std::move(error)] {
                reply.failWith(callback, error);
              });
            }
          },
          route.printed);
    };
    if (route_.send == SendFrom::payQueue) {
      PayTransmit::shared().payQueue().async(std::move(go));
    } else {
      // Its answer comes back through the work queue: the queue's first use, and whatever it throws,
      // comes before the request goes, so that no request reaches a server whose answer nothing
      // would deliver.
      (void)Pool::instance();
      go();
    }
  }

 private:
  RequestRoute route_;
  Reply<Values...> reply_;
};

// The completion of a busCard_ or busCardsBinding_ request that answers with its flag and message.
[[nodiscard]] inline QLServiceBusCardAPI::FlagCompletion flagCompletion(const Reply<>& reply) {
  return [reply](bool success, std::optional<std::string> msg) { reply.answer(FlagRule{success, std::move(msg)}); };
}

}  // namespace queldapay::detail
