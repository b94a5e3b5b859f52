/*
 * Holds plain structs that carry fees, orders and card-script steps through the service object's
 * abstract interfaces. Whoever fills a record writes its public fields, and the reader calls the
 * api_ getters, which return copies of those fields without a check or conversion. Text and dates
 * are optional, so an absent value can be told from an empty one. The records do no locking, so
 * fill one before sharing it with another thread.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "queldapay/host/ql_service_wallet.h"

namespace queldapay::sim {

// Plain records in the shapes of the service object's wallet data protocols; tests fill any field
// and leave any optional one absent.

struct SimOrderFee final : QLServiceAPIWalletOrderFeeProtocol {
  std::optional<std::string> feeID;
  // Plain integers cannot be absent, so an amount left alone reads as 0. Full and discounted
  // amounts are independent: setting openCard to 2000 leaves discountedOpenCard at 0 until it is
  // set too.
  std::int64_t openCard = 0, shiftin = 0, shiftout = 0, recharges = 0;
  std::int64_t discountedOpenCard = 0, discountedShiftin = 0, discountedShiftout = 0, discountedRecharges = 0;

  std::optional<std::string> api_walletOrderFeeID() const override { return feeID; }
  std::int64_t api_walletOrderFeeOpenCard() const override { return openCard; }
  std::int64_t api_walletOrderFeeShiftin() const override { return shiftin; }
  std::int64_t api_walletOrderFeeShiftout() const override { return shiftout; }
  std::int64_t api_walletOrderFeeRecharges() const override { return recharges; }
  std::int64_t api_walletOrderFeeDiscountedOpenCard() const override { return discountedOpenCard; }
  std::int64_t api_walletOrderFeeDiscountedShiftin() const override { return discountedShiftin; }
  std::int64_t api_walletOrderFeeDiscountedShiftout() const override { return discountedShiftout; }
  std::int64_t api_walletOrderFeeDiscountedRecharges() const override { return discountedRecharges; }
};

struct SimOrder final : QLServiceAPIWalletOrderProtocol {
  std::optional<std::string> orderID;
  // A fixed point in time; the record does not check whether it has passed.
  std::optional<PayDate> expire;
  std::optional<std::string> signedData;
  std::optional<std::string> payUrl;

  std::optional<std::string> api_walletOrderID() const override { return orderID; }
  std::optional<PayDate> api_walletOrderExpire() const override { return expire; }
  std::optional<std::string> api_walletOrderSignedData() const override { return signedData; }
  std::optional<std::string> api_walletOrderPayUrl() const override { return payUrl; }
};

struct SimOrderDetail final : QLServiceAPIWalletOrderDetailProtocol {
  std::optional<std::string> detailID;
  // Channel and type start at 1 while status starts at 0, so a detail with only some fields filled
  // still reports these values.
  std::uint64_t paymentChannel = 1;
  std::uint64_t type = 1;
  std::uint64_t status = 0;
  std::optional<std::string> statusDescription;
  std::int64_t amount = 0;
  std::optional<PayDate> time;
  std::optional<std::string> serialNumber;
  std::optional<std::string> cityID;
  std::optional<std::string> tamsaCityID;
  // Absent and present but empty are different answers here. The getter copies the whole list of
  // JSON values.
  std::optional<std::vector<nlohmann::json>> actionToken;
  std::optional<std::string> orderID;
  std::optional<std::string> orderSource;
  std::optional<PayDate> payTime;
  std::optional<std::string> tamaCardName;

  std::optional<std::string> api_walletOrderDetailID() const override { return detailID; }
  std::uint64_t api_walletOrderDetailPaymentChannel() const override { return paymentChannel; }
  std::uint64_t api_walletOrderDetailType() const override { return type; }
  std::uint64_t api_walletOrderDetailStatus() const override { return status; }
  std::optional<std::string> api_walletOrderDetailStatusDescription() const override { return statusDescription; }
  std::int64_t api_walletOrderDetailAmount() const override { return amount; }
  std::optional<PayDate> api_walletOrderDetailTime() const override { return time; }
  std::optional<std::string> api_walletOrderDetailSerialNumber() const override { return serialNumber; }
  std::optional<std::string> api_walletOrderDetailCityID() const override { return cityID; }
  std::optional<std::string> api_walletOrderDetailTamsaCityID() const override { return tamsaCityID; }
  std::optional<std::vector<nlohmann::json>> api_walletOrderDetailActionToken() const override { return actionToken; }
  std::optional<std::string> api_walletOrderDetailOrderID() const override { return orderID; }
  std::optional<std::string> api_walletOrderDetailOrderSource() const override { return orderSource; }
  std::optional<PayDate> api_walletOrderDetailPayTime() const override { return payTime; }
  std::optional<std::string> api_walletOrderDetailTamaCardName() const override { return tamaCardName; }
};

// One command of a server step.
struct SimAPDUCommand final : QLServiceAPIWalletOrderAPDUCommandProtocol {
  // Text, not a number; the simulated server counts from 1, so the first command of a step has
  // index "1".
  std::optional<std::string> index;
  std::optional<std::string> command;  // hex text as the server writes it
  // A pattern for the card's reply, such as "9000$", which a reply ending in 9000 matches.
  std::optional<std::string> checkCode;
  // Absent when the simulated server sends the command; an upload carries the card's reply here,
  // as hex text.
  std::optional<std::string> result;

  std::optional<std::string> api_walletOrderAPDUIndex() const override { return index; }
  std::optional<std::string> api_walletOrderAPDUCommand() const override { return command; }
  std::optional<std::string> api_walletOrderAPDUCheckCode() const override { return checkCode; }
  std::optional<std::string> api_walletOrderAPDUResult() const override { return result; }
};

// One server step.
struct SimAPDUStep final : QLServiceAPIWalletOrderAPDUProtocol {
  // Names the script that the step belongs to. An upload has to carry it back, since the simulated
  // server finds its place in the script by this text.
  std::optional<std::string> session;
  // Text such as "step-1", or "EOF" once the script has ended.
  std::optional<std::string> nextStep;
  // The closing step leaves this absent rather than empty. The getter copies the list, but its
  // entries are pointers, so both lists refer to the same commands.
  std::optional<QLServiceWalletAPDUCommands> commands;

  std::optional<std::string> api_walletOrderAPDUSession() const override { return session; }
  std::optional<std::string> api_walletOrderAPDUNextStep() const override { return nextStep; }
  std::optional<QLServiceWalletAPDUCommands> api_walletOrderAPDUCommands() const override { return commands; }
};

}  // namespace queldapay::sim
