#include "city/card_id_request.h"

#include <atomic>
#include <optional>

#include "bridge/host_call.h"
#include "bridge/service_support.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"
#include "queldapay/tool/pay_sync_value.h"
#include "bridge/channel_hold.h"

namespace queldapay::detail {
namespace {

constinit std::atomic<double> waitSeconds{CardIDRequest::defaultTimeout};

}  // namespace

std::string CardIDRequest::cardID(const std::string& aidText, const std::string& cardNumber, bool printRequest) {
  CardOperationHold::releaseCurrent();
  const auto service = PayTransmit::shared().nfcService();
  if (!service) return {};
  // The completion holds its own copy of the box: it may run after the wait has given up, or more
  // than once, and must then find a live box that nobody reads any more.
  PaySyncValue<std::string> box;
  callHost(
      [&] {
        auto request = service->wallet_cardIDWithCityID(
        cityID, aidText, cardNumber,
        [box](std::optional<std::string> code, std::optional<std::string> /*msg*/, std::optional<std::string> id) {
          box.push(code == "0000" && id ? std::move(*id) : std::string());
        });
        if (printRequest) detail::printRequest(request);
      },
      serviceThrew);
  return box.pop(timeout());
}

double CardIDRequest::timeout() { return waitSeconds.load(std::memory_order_relaxed); }

void CardIDRequest::setTimeout(double seconds) { waitSeconds.store(seconds, std::memory_order_relaxed); }

}  // namespace queldapay::detail
