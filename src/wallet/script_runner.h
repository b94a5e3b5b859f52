#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bridge/channel_hold.h"
#include "platform/once_callback.h"
#include "queldapay/host/ql_service_wallet.h"
#include "queldapay/platform/bytes.h"
#include "queldapay/platform/dispatch_queue.h"
#include "queldapay/profile/pay_error.h"
#include "wallet/order_apdu.h"
#include "wallet/wallet_reply.h"

namespace queldapay::detail {

// Runs one card script: opens the channel, asks the server for the first step with the parameter
// object, sends each step's commands to the card, reports the results and goes on with the step the
// server answers until it says "EOF" or refuses. The two clouds' runners differ only in what a check
// pattern is searched in and in the debug print of the first request.
//
// A script is one card operation: it holds the channel from its opening to its end, across its
// server round trips, since a SELECT or an opening by anyone else between two steps would end the
// card's load or secure-channel session that the next step goes on with.
//
// A script is one chain: at any moment one task of it runs or one request of it waits for the server,
// and each request is decided once, by the first of its answer and its failure. A part of the script
// that has handed it on (queued its next task, or sent a request) no longer decides its end: a host
// that answers inside its request call and then cancels the thread leaves the script to the step
// the answer started. Once the script has called back nothing of it runs again: no command reaches
// the card, no request the server.
//
// Nothing holds a runner but the completions it handed to the service object and the tasks it queued:
// it lives exactly as long as its script can still go on. A service object that drops a completion
// without calling it ends the script there: the channel is given back and the completion runs.
class ScriptRunner : public std::enable_shared_from_this<ScriptRunner> {
 public:
  using Completion = std::function<void(std::optional<PayError>)>;

  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;
  virtual ~ScriptRunner();

  // Call once, on `queue`: the work queue that the card operation read when it began, on which every
  // task of the script runs. The script starts when the channel's turn comes: at once when it is
  // free, else as a task of `queue`. The completion runs once when the script ends, after the channel
  // is given back: with no error after "EOF", else with the error that ended it. It runs on this
  // thread when the channel is free and the script ends before it has a first answer: the channel
  // cannot be opened, there is no service object, or the first request call throws or is cancelled
  // before it answers. Else it runs on `queue` or on the thread on which the service object answers.
  // Whatever the host throws ends the script with its error.
  void start(Completion cb, DispatchQueue queue);

  // One step's commands: the results so far and whether every command passed.
  [[nodiscard]] std::pair<QLServiceWalletAPDUCommands, bool> excApdu(const QLServiceWalletAPDUCommands& commands) const;

 protected:
  explicit ScriptRunner(std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> param)
      : param_(std::move(param)) {}

  // Whether a response passes a command's check pattern.
  [[nodiscard]] virtual bool passes(ByteView response, const std::string& pattern) const = 0;
  // Whether the first request's handle is asked to print itself (with debug printing on).
  [[nodiscard]] virtual bool printsFirstRequest() const = 0;

 private:
  using Step = std::shared_ptr<QLServiceAPIWalletOrderAPDUProtocol>;
  using Answer = std::function<void(std::optional<std::string>, std::optional<std::string>, Step)>;

  // Once the channel is the script's: opens it and asks for the first step.
  void open();
  // Sends the first request (no `report`) or a step's report, whose answer goes on with the script.
  void ask(std::optional<bool> report);
  void answered(bool firstRequest, const std::optional<std::string>& code, const std::optional<std::string>& msg,
                const Step& step);
  // Applies the reply rule, ends the script at "EOF", and keeps the step's session and next step.
  // False when the script has ended.
  bool judge(const std::optional<std::string>& code, const std::optional<std::string>& msg, const Step& step);
  // Runs the step's commands and reports them.
  void runStep(const Step& step);
  // Ends the script once: gives the channel back, then calls back.
  void finish(std::optional<PayError> error);
  // Runs part of the script so that nothing escapes it. Until that part has handed the script on, an
  // exception ends the script with its error, and a thread's cancellation too before it unwinds on;
  // afterwards they are not the script's: the exception goes to the handler of uncaught exceptions,
  // and the cancellation unwinds on alone.
  template <class Work>
  void guarded(Work&& work);
  // The calling thread no longer carries the script: the part of it that runs here has handed it on,
  // to a queued task or to a request whose answer or failure goes on with it.
  static void stopCarrying();
  // Runs `work`, guarded, as a task of the script's queue, unless the script has ended by then.
  void post(std::function<void()> work);

  std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> param_;
  std::shared_ptr<OrderApdu> orderApdu_;
  std::shared_ptr<ScriptHold> hold_;            // set by start()
  std::optional<OnceCallback<Completion>> cb_;  // set by start(), before anything can call it
  std::atomic<bool> ended_{false};
};

}  // namespace queldapay::detail
