// The service object's order records as the library's own. Server records are untrusted: an absent
// value takes its documented default and nothing here can fail.
#include <chrono>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/json_text.h"
#include "platform/no_destructor.h"
#include "profile/pay_order_info_access.h"
#include "queldapay/platform/text.h"
#include "wallet/order_converters.h"

namespace queldapay::detail {

namespace {

constexpr const char* kCashierPath = "/wap/v2/trade/create";

std::mutex& cashierMutex() {
  static detail::NoDestructor<std::mutex> m;
  return *m;
}

std::string& cashierAddress() {
  static detail::NoDestructor<std::string> address("https://cashier.example.com");
  return *address;
}

// The text form of a signed value inside the query.
std::string queryText(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::string:
      return value.get<std::string>();
    case nlohmann::ordered_json::value_t::null:
      return "";
    default:
      return value.dump();  // integers in decimal; fractions, flags and nested values as JSON
  }
}

std::string component(const std::string& text) { return text::percentEncode(text, text::PercentSet::unreserved); }

std::optional<std::int64_t> integerOf(const nlohmann::json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

// A token without an integer amount or a known type cannot be acted on: it is dropped, and so is one
// nested deeper than any outside JSON may be.
std::optional<PayOrderInfo::ActionToken> actionToken(const nlohmann::json& element) {
  if (!element.is_object() || !jsonValueWithinDepth(element)) return std::nullopt;
  const auto amount = element.find("rechargeAmount");
  const auto type = element.find("type");
  if (amount == element.end() || type == element.end()) return std::nullopt;
  const auto amountValue = integerOf(*amount);
  const auto typeValue = integerOf(*type);
  if (!amountValue || !typeValue) return std::nullopt;
  const auto actionType = fromRaw<PayOrderInfo::ActionType>(*typeValue);
  if (!actionType) return std::nullopt;
  PayOrderInfo::ActionToken token;
  token.amount = *amountValue;
  token.type = *actionType;
  if (const auto t = element.find("token"); t != element.end() && t->is_string()) token.token = t->get<std::string>();
  return token;
}

PayChannel payChannelOf(std::uint64_t code) {
  switch (code) {
    case 0:
      return PayChannel::wechat;
    case 2:
    case 3:
      return PayChannel::testAlipay;
    default:
      return PayChannel::alipay;
  }
}

}  // namespace

std::string cashierBaseAddress() {
  std::lock_guard lock(cashierMutex());
  return cashierAddress();
}

void setCashierBaseAddress(std::string schemeAndHost) {
  std::lock_guard lock(cashierMutex());
  cashierAddress() = std::move(schemeAndHost);
}

std::vector<PayOrderFee::Fee> orderFees(
    const std::vector<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>& fees) {
  std::vector<PayOrderFee::Fee> out;
  out.reserve(fees.size());
  for (const auto& item : fees) {
    if (!item) continue;
    PayOrderFee::Fee fee;
    fee.feeID = item->api_walletOrderFeeID().value_or("");
    fee.normalOpenCard = item->api_walletOrderFeeOpenCard();
    fee.discountOpenCard = item->api_walletOrderFeeDiscountedOpenCard();
    fee.normalCharge = item->api_walletOrderFeeRecharges();
    fee.discountCharge = item->api_walletOrderFeeDiscountedRecharges();
    fee.normalShiftIn = item->api_walletOrderFeeShiftin();
    fee.discountShiftIn = item->api_walletOrderFeeDiscountedShiftin();
    fee.normalShiftOut = item->api_walletOrderFeeShiftout();
    fee.discountShiftOut = item->api_walletOrderFeeDiscountedShiftout();
    out.push_back(std::move(fee));
  }
  return out;
}

PayOrderResult orderResult(const QLServiceAPIWalletOrderProtocol& order) {
  PayOrderResult result;
  result.orderNum = order.api_walletOrderID().value_or("");
  result.expire = order.api_walletOrderExpire().value_or(localdate::now());
  result.signed_ = order.api_walletOrderSignedData().value_or("");
  if (result.signed_.empty() || !order.api_walletOrderPayUrl()) return result;

  const auto fields = parseJsonText<nlohmann::ordered_json>(result.signed_);
  if (!fields || !fields->is_object()) return result;

  // Each key and each value is encoded on its own, so that no value can add a field of its own
  // ("&x=y") and a "+" of a base64 signature is not read back as a blank.
  // The path brings its own slash: an address written with a closing one must not double it.
  std::string url = cashierBaseAddress();
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += kCashierPath;
  char separator = '?';
  for (const auto& [key, value] : fields->items()) {
    const std::string text = queryText(value);
    url += separator;
    url += component(key) + "=" + component(text);
    separator = '&';
    if (key == "returnUrl") result.returnURL = value.is_string() ? std::optional<std::string>(text) : std::nullopt;
  }
  // The cashier address is a setting and could hold anything; a text that is no URL is no payment URL.
  if (text::isURLText(url)) result.payURL = std::move(url);
  return result;
}

PayOrderInfo orderInfo(const QLServiceAPIWalletOrderDetailProtocol& detail) {
  PayOrderInfo info;
  info.orderNum = detail.api_walletOrderDetailID().value_or("");
  info.orderAmount = detail.api_walletOrderDetailAmount();
  if (const auto time = detail.api_walletOrderDetailTime()) info.orderTime = *time;
  const std::uint64_t type = detail.api_walletOrderDetailType();
  if (type <= 3) {
    if (const auto t = fromRaw<PayOrderType>(static_cast<std::int64_t>(type))) info.orderType = *t;
  }
  const std::uint64_t status = detail.api_walletOrderDetailStatus();
  if (status <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    info.orderState = static_cast<std::int64_t>(status);
  }
  info.payNum = detail.api_walletOrderDetailSerialNumber().value_or("");
  info.orderStateDec = detail.api_walletOrderDetailStatusDescription().value_or("");
  PayOrderInfoAccess::setSource(info, detail.api_walletOrderDetailOrderSource());
  if (const auto cardName = detail.api_walletOrderDetailTamaCardName()) {
    info.city = PayCity::tamsaCarName(*cardName);
  } else if (const auto cityID = detail.api_walletOrderDetailCityID()) {
    info.city = PayCity::cityCode(*cityID);
  }
  if (const auto tokens = detail.api_walletOrderDetailActionToken()) {
    info.tokens.emplace();
    for (const auto& element : *tokens) {
      if (auto token = actionToken(element)) info.tokens->push_back(std::move(*token));
    }
  }
  info.payChannel = payChannelOf(detail.api_walletOrderDetailPaymentChannel());
  return info;
}

std::vector<PayOrderInfo> orderList(
    const std::vector<std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>>& details) {
  std::vector<PayOrderInfo> out;
  out.reserve(details.size());
  for (const auto& detail : details) {
    if (detail) out.push_back(orderInfo(*detail));
  }
  return out;
}

}  // namespace queldapay::detail
