#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/uncaught_exception.h"
#include "platform/unwind.h"
#include "profile/library_errors.h"
#include "queldapay/protocol/wallet_callbacks.h"
#include "queldapay/bridge/pay_transmit.h"
#include "wallet/operation_param_access.h"
#include "wallet/script_runner.h"

namespace queldapay::detail {

// A refused argument: the callback runs at once, on the caller's thread.
inline void refuse(const PayErrorCallback& callback, std::string message) {
  callApplication(callback, PayError::paramError(std::move(message)));
}

// The common road of a card operation once its arguments passed: on the work queue the action is
// written into the parameter object and a runner plays the script; its end reaches the application
// on the work queue (read again at that moment), whatever thread the runner ends on.
//
// The queue is read once for the whole script, its first task and every later one, so that a queue
// set meanwhile cannot split one dialogue with the card over two queues.
template <class Runner, class Param>
void startCardOperation(std::shared_ptr<Param> param, QLServiceWalletInstructionType action,
                        PayErrorCallback callback) {
  refuseInForkedChild();
  const auto queue = PayTransmit::shared().payQueue();
  queue.async([queue, param = std::move(param), action, callback = std::move(callback)]() mutable {
    const auto answer = [](PayErrorCallback callback, std::optional<PayError> error) {
      PayTransmit::shared().payQueue().async([callback = std::move(callback), error = std::move(error)] {
        if (callback) callback(error);
      });
    };
    std::shared_ptr<ScriptRunner> runner;
    const auto refused = thrownBy([&] {
      OperationParamAccess::setActionType(*param, action);
      runner = Runner::make(param);
    });
    if (refused) {
      // Nothing has started: the callback hears of it rather than the queue.
      answer(std::move(callback), ownError(refused));
      return;
    }
    runner->start(
        [answer, callback = std::move(callback)](std::optional<PayError> error) mutable {
          answer(std::move(callback), std::move(error));
        },
        queue);
  });
}

}  // namespace queldapay::detail
