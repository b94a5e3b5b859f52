#include "wallet/script_runner.h"

#include <algorithm>
#include <cctype>

#include "queldapay/platform/hex.h"
#include "queldapay/se/pay_transmit.h"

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

void ScriptRunner::start(Completion cb) {
  cb_.emplace(std::move(cb));
  try {
    // Under the channel's lock like any command: an opening may reset the card's selection, which
    // must never happen in the middle of another thread's card dialogue.
    const auto channel = PayTransmit::shared().lockChannel();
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
  const auto request = service->wallet_APDUWithProtocol(param_, completion(/*firstRequest=*/true));
  didSendFirstRequest(request);
}

QLServiceWalletAPI::APDUCompletion ScriptRunner::completion(bool firstRequest) {
  // Each completion does its work at most once: a second call would otherwise send a step again.
  OnceCallback<std::function<void()>> armed([] {});
  return [self = shared_from_this(), armed, firstRequest](std::optional<std::string> code,
                                                           std::optional<std::string> msg, Step step) {
    if (!armed.take()) return;
    if (firstRequest) {
      PayTransmit::shared().payQueue().async([self, code = std::move(code), msg = std::move(msg), step] {
        if (self->judge(code, msg, step)) self->runStep(step);
      });
      return;
    }
    if (!self->judge(code, msg, step)) return;
    PayTransmit::shared().payQueue().async([self, step] { self->runStep(step); });
  };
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
    uploadApduResult(false);
    return;
  }
  auto [results, success] = excApdu(*commands);
  orderApdu_->setApi_walletOrderAPDUCommands(std::move(results));
  uploadApduResult(success);
}

std::pair<QLServiceWalletAPDUCommands, bool> ScriptRunner::excApdu(const QLServiceWalletAPDUCommands& commands) const {
  QLServiceWalletAPDUCommands results;
  // One step's commands go out together; the channel is free again while the server thinks.
  const auto channel = PayTransmit::shared().lockChannel();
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
  (void)service->wallet_APDUWithResult(orderApdu_, param_, isSuccess, completion(/*firstRequest=*/false));
}

void ScriptRunner::finish(std::optional<PayError> error) {
  if (auto cb = cb_->take()) cb(std::move(error));
}

}  // namespace queldapay::detail
