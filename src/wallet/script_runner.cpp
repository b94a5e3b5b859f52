#include "wallet/script_runner.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "bridge/host_call.h"
#include "queldapay/platform/hex.h"
#include "queldapay/bridge/pay_transmit.h"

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

}  // namespace

template <class Work>
void ScriptRunner::guarded(Work&& work) {
  try {
    std::forward<Work>(work)();
  } catch (const PayError& error) {
    finish(error);
  } catch (const std::exception& error) {
    finish(libraryError(error.what()));
  } catch (...) {
    if (!std::current_exception()) throw;  // a forced unwind, which must unwind on
    finish(libraryError("an exception that is not a std::exception"));
  }
}

ScriptRunner::~ScriptRunner() {
  if (ended_.load() || !cb_) return;
  // The service object let go of the script's last completion without calling it: nothing can go on,
  // so the script ends here rather than keep the card, and its caller hears of it.
  try {
    finish(PayError::networkError("the service object dropped the card script's reply without answering"));
  } catch (const std::exception&) {
    // A destructor has no one to tell; the channel was given back before the completion ran.
  }
}

void ScriptRunner::start(Completion cb) {
  cb_.emplace(std::move(cb));
  hold_ = ScriptHold::make();
  hold_->request([self = shared_from_this()] { self->guarded([&] { self->open(); }); });
}

void ScriptRunner::open() {
  try {
    const ScriptHold::Use onChannel(*hold_);
    PayTransmit::shared().openNFCChannel();
  } catch (const PayError& error) {
    finish(PayError::unlikey(error));
    return;
  }
  const auto service = PayTransmit::shared().nfcService();
  if (!service) {
    finish(noServiceError());
    return;
  }
  orderApdu_ = std::make_shared<OrderApdu>();
  callHost(
      [&] {
        const auto request = service->wallet_APDUWithProtocol(param_, completion(/*firstRequest=*/true));
        didSendFirstRequest(request);
      },
      serviceThrew);
}

QLServiceWalletAPI::APDUCompletion ScriptRunner::completion(bool firstRequest) {
  // Each completion does its work at most once: a second call would otherwise send a step again.
  OnceCallback<std::function<void()>> armed([] {});
  return [self = shared_from_this(), armed, firstRequest](std::optional<std::string> code,
                                                           std::optional<std::string> msg, Step step) {
    if (!armed.take()) return;
    if (firstRequest) {
      PayTransmit::shared().payQueue().async([self, code = std::move(code), msg = std::move(msg), step] {
        self->guarded([&] {
          if (self->judge(code, msg, step)) self->runStep(step);
        });
      });
      return;
    }
    self->guarded([&] {
      if (!self->judge(code, msg, step)) return;
      PayTransmit::shared().payQueue().async([self, step] { self->guarded([&] { self->runStep(step); }); });
    });
  };
}

bool ScriptRunner::judge(const std::optional<std::string>& code, const std::optional<std::string>& msg,
                         const Step& step) {
  // An answer that comes after the script ended (a service object that threw and answered anyway)
  // must not send a step on a channel that is no longer the script's.
  if (ended_.load()) return false;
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
    uploadApduResult(false);
    return;
  }
  auto [results, success] = [&] {
    const ScriptHold::Use onChannel(*hold_);
    return excApdu(*commands);
  }();
  orderApdu_->setApi_walletOrderAPDUCommands(std::move(results));
  uploadApduResult(success);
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

void ScriptRunner::uploadApduResult(bool isSuccess) {
  const auto service = PayTransmit::shared().nfcService();
  if (!service) {
    finish(noServiceError());
    return;
  }
  callHost([&] { (void)service->wallet_APDUWithResult(orderApdu_, param_, isSuccess, completion(/*firstRequest=*/false)); },
           serviceThrew);
}

void ScriptRunner::finish(std::optional<PayError> error) {
  ended_.store(true);
  hold_->release();
  if (auto cb = cb_->take()) cb(std::move(error));
}

}  // namespace queldapay::detail
