#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "queldapay/host/ql_service_wallet.h"

namespace queldapay::detail {

// One step of a card script as the library reports it to the server. The runner rewrites it at each
// step while the service object may still read the previous report from its own threads: a lock
// keeps each read whole.
class OrderApdu final : public QLServiceAPIWalletOrderAPDUProtocol {
 public:
  OrderApdu() = default;

  [[nodiscard]] std::optional<std::string> api_walletOrderAPDUSession() const override {
    std::lock_guard lock(mutex_);
    return session_;
  }
  [[nodiscard]] std::optional<std::string> api_walletOrderAPDUNextStep() const override {
    std::lock_guard lock(mutex_);
    return nextStep_;
  }
  [[nodiscard]] std::optional<QLServiceWalletAPDUCommands> api_walletOrderAPDUCommands() const override {
    std::lock_guard lock(mutex_);
    return commands_;
  }

  void setApi_walletOrderAPDUSession(std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    session_ = std::move(value);
  }
  void setApi_walletOrderAPDUNextStep(std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    nextStep_ = std::move(value);
  }
  void setApi_walletOrderAPDUCommands(std::optional<QLServiceWalletAPDUCommands> value) {
    std::lock_guard lock(mutex_);
    commands_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> session_;
  std::optional<std::string> nextStep_;
  std::optional<QLServiceWalletAPDUCommands> commands_;
};

// One command of a step after it reached the card: written completely before it joins the step's
// list, and never changed afterwards.
class ApduCommands final : public QLServiceAPIWalletOrderAPDUCommandProtocol {
 public:
  ApduCommands() = default;

  [[nodiscard]] std::optional<std::string> api_walletOrderAPDUIndex() const override { return index_; }
  [[nodiscard]] std::optional<std::string> api_walletOrderAPDUCommand() const override { return command_; }
  [[nodiscard]] std::optional<std::string> api_walletOrderAPDUCheckCode() const override { return checkCode_; }
  [[nodiscard]] std::optional<std::string> api_walletOrderAPDUResult() const override { return result_; }

  void setApi_walletOrderAPDUIndex(std::optional<std::string> value) { index_ = std::move(value); }
  void setApi_walletOrderAPDUCommand(std::optional<std::string> value) { command_ = std::move(value); }
  void setApi_walletOrderAPDUCheckCode(std::optional<std::string> value) { checkCode_ = std::move(value); }
  void setApi_walletOrderAPDUResult(std::optional<std::string> value) { result_ = std::move(value); }

 private:
  std::optional<std::string> index_;
  std::optional<std::string> command_;
  std::optional<std::string> checkCode_;
  std::optional<std::string> result_;
};

}  // namespace queldapay::detail
