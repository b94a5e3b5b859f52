#include "city/card_id_request.h"

#include <atomic>
#include <optional>

#include "host/service_support.h"
#include "queldapay/se/pay_transmit.h"

namespace queldapay::detail {
namespace {

constinit std::atomic<double> waitSeconds{CardIDRequest::defaultTimeout};

}  // namespace

CardIDRequest::CardIDRequest(const std::string& aidText, const std::string& cardNumber, bool printRequest) {
  const auto service = PayTransmit::shared().nfcService();
  if (!service) {
    box_.push({});
    return;
  }
  auto request = service->wallet_cardIDWithCityID(
      cityID, aidText, cardNumber,
      [box = box_](std::optional<std::string> code, std::optional<std::string> /*msg*/, std::optional<std::string> id) {
        box.push(code == "0000" && id ? std::move(*id) : std::string());
      });
  if (printRequest) detail::printRequest(request);
}

std::string CardIDRequest::wait() const {
  const auto channelFree = PayTransmit::shared().suspendChannel();
  return box_.pop(timeout());
}

std::string CardIDRequest::cardID(const std::string& aidText, const std::string& cardNumber, bool printRequest) {
  return CardIDRequest(aidText, cardNumber, printRequest).wait();
}

double CardIDRequest::timeout() { return waitSeconds.load(std::memory_order_relaxed); }

void CardIDRequest::setTimeout(double seconds) { waitSeconds.store(seconds, std::memory_order_relaxed); }

}  // namespace queldapay::detail
