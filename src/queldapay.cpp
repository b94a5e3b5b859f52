#include "queldapay/queldapay.h"

#include "queldapay/halcycloud/pay_halcy_cloud.h"
#include "queldapay/paycloud/pay_cloud.h"
#include "queldapay/se/pay_se.h"
#include "queldapay/bridge/pay_transmit.h"
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"

namespace queldapay {

QueldaPay::QueldaPay(std::shared_ptr<NFCHalcyProtocol> channel, std::shared_ptr<QLServiceAPI> service,
                     DispatchQueue queue) {
  // The services in this order; each line names the service that fills it.
  qlCloud_ = std::make_shared<PayCloud>();
  tamsaCloud_ = std::make_shared<PayTamsaCloud>();
  halcyCloud_ = std::make_shared<PayHalcyCloud>();  // extendedInfo and deviceID empty
  se_ = std::make_shared<PaySE>();

  auto& bridge = PayTransmit::shared();
  bridge.setBleDelegate(channel);
  bridge.setPayQueue(std::move(queue));
  bridge.setNfcService(std::move(service));
}

}  // namespace queldapay
