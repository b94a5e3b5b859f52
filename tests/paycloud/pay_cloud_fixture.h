#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "queldapay/paycloud/pay_cloud.h"
#include "queldapay/platform/dispatch_queue.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/sim_service.h"
#include "support/bounded.h"
#include "support/callback_recorder.h"

namespace queldapay::testing {

inline constexpr const char* kPayQueueLabel = "paycloud.test";

// The bridge gets a labelled serial queue and the simulated service object for each test, and its
// defaults back afterwards.
class PayCloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PayTransmit::shared().setPayQueue(queue);
    PayTransmit::shared().setNfcService(service);
  }

  void TearDown() override {
    settle();
    PayTransmit::shared().setPayQueue(DispatchQueue::global());
    PayTransmit::shared().setNfcService(QLServiceAPI::defaultService());
    PayTransmit::shared().setDebugPrinting(false);
  }

  // Lets the queue send what it holds, every answer from the service's own threads land, and every
  // answer hopped back onto the queue run.
  void settle() { settling_(queue, service); }

  [[nodiscard]] std::vector<sim::RecordedRequest> sent() const { return service->requests(); }

  DispatchQueue queue = DispatchQueue::serial(kPayQueueLabel);
  std::shared_ptr<sim::SimService> service = std::make_shared<sim::SimService>();
  std::shared_ptr<PayCloudProtocol> cloud = std::make_shared<PayCloud>();

 private:
  Settling settling_;
};

}  // namespace queldapay::testing
