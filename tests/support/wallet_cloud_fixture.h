#pragma once

// The fixture of the wallet clouds' order, fee, city and agreement tests: a labelled serial work
// queue and a fresh simulated service object behind the bridge, and the bridge's own values back
// afterwards.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "queldapay/halcycloud/pay_halcy_cloud.h"
#include "queldapay/platform/dispatch_queue.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"
#include "sim/sim_service.h"
#include "support/bounded.h"
#include "support/callback_recorder.h"

namespace queldapay::testing {

inline constexpr const char* kWalletQueueLabel = "wallet.test";

class WalletCloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldQueue_ = PayTransmit::shared().payQueue();
    oldService_ = PayTransmit::shared().nfcService();
    oldDebug_ = PayTransmit::shared().debugPrinting();
    PayTransmit::shared().setPayQueue(queue);
    PayTransmit::shared().setNfcService(service);
  }

  void TearDown() override {
    settle();
    PayTransmit::shared().setPayQueue(oldQueue_);
    PayTransmit::shared().setNfcService(oldService_);
    PayTransmit::shared().setDebugPrinting(oldDebug_);
  }

  // Lets the queue send what it holds, every answer from the service's own threads land, and every
  // answer hopped back onto the queue run.
  void settle() { settling_(queue, service); }

  // The one request of that name; fails the test when there is not exactly one.
  [[nodiscard]] sim::RecordedRequest onlyRequest(const std::string& name) const {
    const auto sent = service->requests(name);
    EXPECT_EQ(sent.size(), 1u) << name;
    return sent.empty() ? sim::RecordedRequest{} : sent.front();
  }

  DispatchQueue queue = DispatchQueue::serial(kWalletQueueLabel);
  std::shared_ptr<sim::SimService> service = std::make_shared<sim::SimService>();
  std::shared_ptr<PayTamsaCloud> tamsa = std::make_shared<PayTamsaCloud>();
  std::shared_ptr<PayHalcyCloud> halcy = std::make_shared<PayHalcyCloud>();

 private:
  DispatchQueue oldQueue_ = DispatchQueue::global();
  std::shared_ptr<QLServiceAPI> oldService_;
  bool oldDebug_ = false;
  Settling settling_;
};

// The platform error inside an unlikey error, or a failed expectation.
inline PlatformError wrappedPlatformError(const std::optional<PayError>& error) {
  EXPECT_TRUE(error.has_value());
  if (!error) return {};
  EXPECT_EQ(error->kind(), PayError::Kind::unlikey);
  if (!error->error() || !error->error()->platformError()) {
    ADD_FAILURE() << "no platform error inside";
    return {};
  }
  return *error->error()->platformError();
}

// Expects the refused-reply error of the wallet reply rule.
inline void expectRefused(const std::optional<PayError>& error, std::int64_t platformCode, const std::string& code,
                          const std::string& msg) {
  const auto platform = wrappedPlatformError(error);
  EXPECT_EQ(platform.domain, "queldapay");
  EXPECT_EQ(platform.code, platformCode);
  EXPECT_EQ(platform.userInfo, (std::map<std::string, std::string>{{"code", code}, {"msg", msg}}));
}

}  // namespace queldapay::testing
