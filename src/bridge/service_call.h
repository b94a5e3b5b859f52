#pragma once

// The one road to the host's service object, for every request the library sends: the service
// object's lookup, the error when there is none, the host's request call, and the one decision
// between its answer and its failure.

#include <memory>
#include <utility>

#include "platform/once_callback.h"
#include "platform/uncaught_exception.h"
#include "platform/unwind.h"
#include "profile/library_errors.h"
#include "queldapay/bridge/pay_transmit.h"
#include "queldapay/host/ql_service_api.h"
#include "queldapay/profile/pay_error.h"

namespace queldapay::detail {

// Sends one request: `send(service)` makes the host's request call with a completion that answers
// through `decision` (taking it first), and returns the host's handle on the request. With `printed`
// the handle is asked to print itself, only with debug printing on: requests carry phone numbers, card
// numbers and order numbers.
//
// The first of the answer and the failure decides, and the later changes nothing. Without a service
// object, or when the request call throws before the completion took `decision`, `failed` gets what
// `decision` held and the error: networkError, or a PayError the host threw as it is. What the call
// throws after the answer has decided goes to the handler of uncaught exceptions, for the request has
// its answer. A thread's cancellation inside the call ends the request too, and unwinds on.
//
// False when there was no service object to send to.
template <class Callback, class Send, class Failed>
bool sendToService(const OnceCallback<Callback>& decision, Send&& send, Failed&& failed, bool printed = false) {
  const auto fail = [&](PayError error) {
    if (auto callback = decision.take()) failed(std::move(*callback), std::move(error));
  };
  const auto service = PayTransmit::shared().nfcService();
  if (!service) {
    fail(noServiceError());
    return false;
  }
  const auto thrown = thrownBy(
      [&] {
        const std::shared_ptr<QLServiceRequest> request = std::forward<Send>(send)(*service);
        if (printed && request && PayTransmit::shared().debugPrinting()) request->printCURL();
      },
      [&] { fail(PayError::networkError("the thread was cancelled inside the service object's request call")); });
  if (thrown) {
    if (auto callback = decision.take()) {
      failed(std::move(*callback), serviceThrew(thrown));
    } else {
      reportUncaught(thrown);
    }
  }
  return true;
}

}  // namespace queldapay::detail
