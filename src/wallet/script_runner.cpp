#include "wallet/script_runner.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "bridge/service_call.h"
#include "platform/scoped_value.h"
#include "platform/uncaught_exception.h"
#include "platform/unwind.h"
#include "profile/library_errors.h"
#include "queldapay/bridge/pay_transmit.h"
#include "queldapay/platform/hex.h"

namespace queldapay::detail {

namespace {

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Strict hex: a command that is not whole bytes of hex digits is one that cannot be sent, so no
// half-decoded bytes ever reach the card.
std::optional<Bytes> commandBytes(const std::string& text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  return hex::decode(text);
}

// The part of a script that the calling thread runs (inside guarded()) sets this to false once it has
// handed the script on.
thread_local bool* tCarries = nullptr;

}  // namespace

template <class Work>
void ScriptRunner::guarded(Work&& work) {
  bool carries = true;
  const ScopedValue<bool*> part(tCarries, &carries);
  // Once this part has handed the script on, what unwinds it is no longer the script's end: the part
  // that carries the script now decides, and an end here would call back while it runs.
  const auto thrown = thrownBy(std::forward<Work>(work), [&] {
    if (carries) {
      finish(libraryError("the thread that ran the card script was cancelled (pthread_cancel or pthread_exit)"));
    }
  });
  if (!thrown) return;
  if (carries) {
    finish(ownError(thrown));
  } else {
    reportUncaught(thrown);
  }
}

void ScriptRunner::stopCarrying() {
  if (tCarries != nullptr) *tCarries = false;
}

ScriptRunner::~ScriptRunner() {
  if (!cb_) return;
  // The service object let go of the script's last completion without calling it: nothing can go on,
  // so the script ends here rather than keep the card, and its caller hears of it. A destructor is no
  // place for a cancellation to unwind: one the completion meets waits for the thread's next point.
  const CancellationHeld held;
  try {
    finish(PayError::networkError("the service object dropped the card script's reply without answering"));
  } catch (const std::exception&) {
    // A destructor has no one to tell; the channel was given back before the completion ran.
  }
}

void ScriptRunner::start(Completion cb, DispatchQueue queue) {
  cb_.emplace(std::move(cb));
  hold_ = ScriptHold::make(std::move(queue));
  hold_->request([self = shared_from_this()] { self->guarded([&] { self->open(); }); });
}

void ScriptRunner::post(std::function<void()> work) {
  hold_->post([self = shared_from_this(), work = std::move(work)] {
    if (!self->ended_.load()) self->guarded(work);
  });
  stopCarrying();
}

void ScriptRunner::open() {
  try {
    const auto onChannel = hold_->use();
    PayTransmit::shared().openNFCChannel();
  } catch (const PayError& error) {
    finish(PayError::unlikey(error));
    return;
  }
  orderApdu_ = std::make_shared<OrderApdu>();
  ask(std::nullopt);
}

void ScriptRunner::ask(std::optional<bool> report) {
  const bool first = !report;
  const OnceCallback<Answer> decision(
      [self = shared_from_this(), first](std::optional<std::string> code, std::optional<std::string> msg, Step step) {
        self->answered(first, code, msg, step);
      });
  const auto inServerCall = ScriptHold::inServerCall();
  // From here the request carries the script on: its answer, or its failure (a cancellation of this
  // thread inside the call, before the service object has answered, is one).
  stopCarrying();
  sendToService(
      decision,
      [&](QLServiceAPI& service) {
        auto completion = [decision](std::optional<std::string> code, std::optional<std::string> msg, Step step) {
          if (auto answer = decision.take()) (*answer)(std::move(code), std::move(msg), std::move(step));
        };
        return first ? service.wallet_APDUWithProtocol(param_, std::move(completion))
                     : service.wallet_APDUWithResult(orderApdu_, param_, *report, std::move(completion));
      },
      [this](const Answer&, PayError error) { finish(std::move(error)); }, first && printsFirstRequest());
}

void ScriptRunner::answered(bool firstRequest, const std::optional<std::string>& code,
                            const std::optional<std::string>& msg, const Step& step) {
  if (firstRequest) {
    guarded([&] {
      post([self = shared_from_this(), code, msg, step] {
        if (self->judge(code, msg, step)) self->runStep(step);
      });
    });
    return;
  }
  guarded([&] {
    if (judge(code, msg, step)) post([self = shared_from_this(), step] { self->runStep(step); });
  });
}

bool ScriptRunner::judge(const std::optional<std::string>& code, const std::optional<std::string>& msg,
                         const Step& step) {
  if (auto error = walletReplyError(code, msg)) {
    finish(std::move(error));
    return false;
  }
  auto nextStep = step ? step->api_walletOrderAPDUNextStep() : std::nullopt;
  if (nextStep && *nextStep == "EOF") {
    finish(std::nullopt);
    return false;
  }
  orderApdu_->setApi_walletOrderAPDUNextStep(std::move(nextStep));
  orderApdu_->setApi_walletOrderAPDUSession(step ? step->api_walletOrderAPDUSession() : std::nullopt);
  return true;
}

void ScriptRunner::runStep(const Step& step) {
  const auto commands = step ? step->api_walletOrderAPDUCommands() : std::nullopt;
  if (!commands) {
    // Reporting the previous step's results again would credit this step with work it never did.
    orderApdu_->setApi_walletOrderAPDUCommands(QLServiceWalletAPDUCommands{});
    ask(false);
    return;
  }
  auto [results, success] = [&] {
    const auto onChannel = hold_->use();
    return excApdu(*commands);
  }();
  orderApdu_->setApi_walletOrderAPDUCommands(std::move(results));
  ask(success);
}

std::pair<QLServiceWalletAPDUCommands, bool> ScriptRunner::excApdu(const QLServiceWalletAPDUCommands& commands) const {
  QLServiceWalletAPDUCommands results;
  for (const auto& command : commands) {
    const auto text = command ? command->api_walletOrderAPDUCommand() : std::nullopt;
    if (!text) return {std::move(results), false};
    const std::string sent = upper(*text);
    const auto bytes = commandBytes(sent);
    if (!bytes) return {std::move(results), false};
    Bytes response;
    try {
      response = PayTransmit::shared().transmit(*bytes);
    } catch (const std::exception&) {
      return {std::move(results), false};  // the step reports the failure; the error itself goes nowhere
    }

    auto result = std::make_shared<ApduCommands>();
    result->setApi_walletOrderAPDUResult(hex::encodeUpper(response));
    result->setApi_walletOrderAPDUCommand(sent);
    result->setApi_walletOrderAPDUIndex(command->api_walletOrderAPDUIndex());
    const auto pattern = command->api_walletOrderAPDUCheckCode();
    result->setApi_walletOrderAPDUCheckCode(pattern.value_or(""));
    results.push_back(result);
    if (pattern && !passes(response, *pattern)) {
      PayTransmit::shared().debugPrint("不匹配checker");
      return {std::move(results), false};
    }
  }
  return {std::move(results), true};
}

void ScriptRunner::finish(std::optional<PayError> error) {
  if (ended_.exchange(true)) return;
  hold_->release();
  if (auto cb = cb_->take(); cb && *cb) (*cb)(std::move(error));
}

}  // namespace queldapay::detail
