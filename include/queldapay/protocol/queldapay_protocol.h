/*
 * Passes each service as a shared pointer to an abstract interface, so callers don't depend on the
 * concrete clouds; QueldaPay implements the accessors and holds the pointers.
 */
#pragma once

#include <memory>

#include "queldapay/protocol/pay_cloud_protocol.h"
#include "queldapay/protocol/pay_se_protocol.h"
#include "queldapay/protocol/queldapay_halcy_cloud_protocol.h"
#include "queldapay/protocol/queldapay_tamsa_cloud_protocol.h"

namespace queldapay {

// What the application reaches through the facade: the four services, each replaceable.
class QueldapayProtocol {
 public:
  // Virtual so that deleting through this interface also releases the service pointers the
  // implementation holds.
  virtual ~QueldapayProtocol() = default;

  // The returned pointer shares ownership: a caller who keeps it across setQlCloud still uses the
  // earlier service, so fetch it again after a replacement.
  [[nodiscard]] virtual std::shared_ptr<PayCloudProtocol> qlCloud() const = 0;
  // QueldaPay stores the pointer unchecked, so after a null here qlCloud() returns null.
  virtual void setQlCloud(std::shared_ptr<PayCloudProtocol> cloud) = 0;
  [[nodiscard]] virtual std::shared_ptr<QueldapayTamsaCloudProtocol> tamsaCloud() const = 0;
  virtual void setTamsaCloud(std::shared_ptr<QueldapayTamsaCloudProtocol> cloud) = 0;
  [[nodiscard]] virtual std::shared_ptr<QueldapayHalcyCloudProtocol> halcyCloud() const = 0;
  virtual void setHalcyCloud(std::shared_ptr<QueldapayHalcyCloudProtocol> cloud) = 0;
  [[nodiscard]] virtual std::shared_ptr<PaySEProtocol> se() const = 0;
  virtual void setSe(std::shared_ptr<PaySEProtocol> se) = 0;
};

}  // namespace queldapay
