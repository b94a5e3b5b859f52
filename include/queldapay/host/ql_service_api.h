#pragma once

#include <memory>

#include "queldapay/host/ql_service_buscard.h"
#include "queldapay/host/ql_service_card_id.h"
#include "queldapay/host/ql_service_wallet.h"
#include "queldapay/host/ql_service_wallet_city.h"

namespace queldapay {

// The host's service object: every server request of the library goes through it. Each area's
// requests are declared in an interface of their own; the bases are virtual so that a host (or a
// test double) may implement each area in a class of its own and join them.
class QLServiceAPI : public virtual QLServiceCardIDAPI,
                     public virtual QLServiceBusCardAPI,
                     public virtual QLServiceWalletAPI,
                     public virtual QLServiceWalletCityAPI {
 public:
  ~QLServiceAPI() override = default;

  // The host's default service object, or none when the host registered none.
  [[nodiscard]] static std::shared_ptr<QLServiceAPI> defaultService();
  static void setDefaultService(std::shared_ptr<QLServiceAPI> service);
};

}  // namespace queldapay
