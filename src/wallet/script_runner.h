#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "queldapay/host/ql_service_wallet.h"
#include "queldapay/platform/bytes.h"
#include "queldapay/profile/pay_error.h"
#include "wallet/order_apdu.h"
#include "wallet/wallet_reply.h"

namespace queldapay::detail {

// Runs one card script: opens the channel, asks the server for the first step with the parameter
// object, sends each step's commands to the card, reports the results and goes on with the step the
// server answers until it says "EOF" or refuses. The two clouds' runners differ only in what a check
// pattern is searched in and in the debug print of the first request.
//
// Nothing holds a runner but the completions it handed to the service object and the tasks it queued:
// it lives exactly as long as its script can still go on.
class ScriptRunner : public std::enable_shared_from_this<ScriptRunner> {
 public:
  using Completion = std::function<void(std::optional<PayError>)>;

  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;
  virtual ~ScriptRunner() = default;

  // Call once, on the work queue. The completion runs once when the script ends: with no error after
  // "EOF", else with the error that ended it; on this thread when the channel cannot be opened, else
  // on the work queue or the service object's thread.
  void start(Completion cb);

  // One step's commands: the results so far and whether every command passed.
  [[nodiscard]] std::pair<QLServiceWalletAPDUCommands, bool> excApdu(const QLServiceWalletAPDUCommands& commands) const;

 protected:
  explicit ScriptRunner(std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> param)
      : param_(std::move(param)) {}

  // Whether a response passes a command's check pattern.
  [[nodiscard]] virtual bool passes(ByteView response, const std::string& pattern) const = 0;
  virtual void didSendFirstRequest(const std::shared_ptr<QLServiceRequest>& request) const = 0;

 private:
  using Step = std::shared_ptr<QLServiceAPIWalletOrderAPDUProtocol>;

  // A1-A4: the reply rule, the end at "EOF", the step's session and next step. False when the
  // script has ended.
  bool judge(const std::optional<std::string>& code, const std::optional<std::string>& msg, const Step& step);
  // A5: runs the step's commands and reports them.
  void runStep(const Step& step);
  void uploadApduResult(bool isSuccess);
  void finish(std::optional<PayError> error);
  [[nodiscard]] QLServiceWalletAPI::APDUCompletion completion(bool firstRequest);

  std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> param_;
  std::shared_ptr<OrderApdu> orderApdu_;
  std::optional<OnceCallback<Completion>> cb_;  // set by start(), before anything can call it
};

}  // namespace queldapay::detail
