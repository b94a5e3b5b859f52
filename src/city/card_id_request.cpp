#include "city/card_id_request.h"

#include <atomic>
#include <functional>
#include <optional>

#include "bridge/service_call.h"
#include "profile/library_errors.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/tool/pay_sync_value.h"

namespace queldapay::detail {
namespace {

constinit std::atomic<double> waitSeconds{CardIDRequest::defaultTimeout};
thread_local CardIDRequest::Deferred* tDeferred = nullptr;

}  // namespace

CardIDRequest::Deferred::Deferred(const CityCardApduProtocol* reader)
    : reader_(reader), mark_(tDeferred, this) {}

std::string CardIDRequest::cardID(Query query, const CityCardApduProtocol* asker) {
  for (auto* scope = tDeferred; scope != nullptr; scope = scope->mark_.previous()) {
    if (scope->reader_ != asker) continue;
    scope->query_ = std::move(query);
    return {};
  }
  return ask(query);
}

std::string CardIDRequest::ask(const Query& query) {
  // The completion holds its own copy of the box: it may run after the wait has given up, or more
  // than once, and must then find a live box that nobody reads any more.
  const PaySyncValue<std::string> box;
  const OnceCallback<std::function<void(std::string)>> decision([box](std::string id) { box.push(std::move(id)); });
  std::optional<PayError> failure;
  const bool sent = sendToService(
      decision,
      [&](QLServiceAPI& service) {
        return service.wallet_cardIDWithCityID(
            cityID, query.aidText, query.cardNumber,
            [decision](std::optional<std::string> code, std::optional<std::string> /*msg*/,
                       std::optional<std::string> id) {
              if (auto push = decision.take()) (*push)(code == "0000" && id ? std::move(*id) : std::string());
            });
      },
      [&](const auto&, PayError error) { failure = std::move(error); }, query.printRequest);
  if (!sent) return {};
  if (failure) throw *failure;
  try {
    return box.pop(timeout());
  } catch (const PayError&) {
    // The box's one failure is its time-out, which knows nothing of what it waited for.
    throw PayErrorTexts::cardIDTimeout();
  }
}

double CardIDRequest::timeout() { return waitSeconds.load(std::memory_order_relaxed); }

void CardIDRequest::setTimeout(double seconds) { waitSeconds.store(seconds, std::memory_order_relaxed); }

}  // namespace queldapay::detail
