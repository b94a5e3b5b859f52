#pragma once

#include <memory>

#include "queldapay/halcycloud/halcy_operation_param.h"
#include "queldapay/host/nfc_halcy_protocol.h"
#include "queldapay/host/ql_service_api.h"
#include "queldapay/platform/dispatch_queue.h"
#include "queldapay/protocol/queldapay_protocol.h"
#include "queldapay/tamsacloud/tamsa_operation_param.h"

namespace queldapay {

// The entry point. Creating one makes the four services and hands the host's channel (held weakly:
// the host keeps it alive), queue and service object to the process-wide bridge; the facade itself
// keeps none of them. A later facade replaces them for every facade's services.
class QueldaPay final : public QueldapayProtocol {
 public:
  explicit QueldaPay(std::shared_ptr<NFCHalcyProtocol> channel,
                     std::shared_ptr<QLServiceAPI> service = QLServiceAPI::defaultService(),
                     DispatchQueue queue = DispatchQueue::global());

  [[nodiscard]] std::shared_ptr<PayCloudProtocol> qlCloud() const override { return qlCloud_; }
  void setQlCloud(std::shared_ptr<PayCloudProtocol> cloud) override { qlCloud_ = std::move(cloud); }
  [[nodiscard]] std::shared_ptr<QueldapayTamsaCloudProtocol> tamsaCloud() const override { return tamsaCloud_; }
  void setTamsaCloud(std::shared_ptr<QueldapayTamsaCloudProtocol> cloud) override { tamsaCloud_ = std::move(cloud); }
  [[nodiscard]] std::shared_ptr<QueldapayHalcyCloudProtocol> halcyCloud() const override { return halcyCloud_; }
  void setHalcyCloud(std::shared_ptr<QueldapayHalcyCloudProtocol> cloud) override { halcyCloud_ = std::move(cloud); }
  [[nodiscard]] std::shared_ptr<PaySEProtocol> se() const override { return se_; }
  void setSe(std::shared_ptr<PaySEProtocol> se) override { se_ = std::move(se); }

 private:
  std::shared_ptr<PayCloudProtocol> qlCloud_;
  std::shared_ptr<QueldapayTamsaCloudProtocol> tamsaCloud_;
  std::shared_ptr<QueldapayHalcyCloudProtocol> halcyCloud_;
  std::shared_ptr<PaySEProtocol> se_;
};

}  // namespace queldapay
