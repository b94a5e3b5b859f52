#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "queldapay/halcycloud/pay_halcy_cloud.h"
#include "queldapay/platform/dispatch_queue.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/protocol/wallet_callbacks.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/sim_card_content.h"
#include "support/bounded.h"
#include "support/callback_recorder.h"
#include "support/sim_fixture.h"

namespace queldapay::testing {

inline constexpr const char* kWalletQueue = "wallet.payQueue";

// A fresh band that understands the card-issuing server's commands, the simulated service object,
// and a labelled serial work queue; the bridge's queue comes back afterwards.
class WalletTest : public SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    savedQueue_ = PayTransmit::shared().payQueue();
    PayTransmit::shared().setPayQueue(queue);
    content = sim::SimCardContent::attach(*band);
  }

  void TearDown() override {
    settle();
    PayTransmit::shared().setPayQueue(*savedQueue_);
    PayTransmit::shared().setDebugPrinting(false);
    SimBandTest::TearDown();
  }

  // Lets every answer from the service's own threads land and the work queue run what it holds.
  // Bounded: after a test that starved the queue, its turn may never come, and the test must end.
  void settle() const { settling_(queue, service, 4); }

  DispatchQueue queue = DispatchQueue::serial(kWalletQueue);
  std::shared_ptr<sim::SimCardContent> content;

 private:
  std::optional<DispatchQueue> savedQueue_;
  mutable Settling settling_;
};

// Issues a Hefei card on the band, the way the application does (a new card's purse starts at 0),
// and returns its parameter object for later scripts.
inline std::shared_ptr<HalcyOperationParam> issueHefeiCard(PayHalcyCloud& halcy) {
  auto card = std::make_shared<HalcyOperationParam>(PayCity::hefei());
  card->setOrderNum("O");
  card->setPhone("1");
  ErrorRecorder issued;
  halcy.issuecard(card, issued.callback());
  EXPECT_TRUE(issued.wait());
  EXPECT_EQ(issued.count(), 1u);
  EXPECT_FALSE(issued.error().has_value());
  return card;
}

// The platform error inside an unlikey error.
inline PlatformError wrapped(const PayError& error) {
  EXPECT_EQ(error.kind(), PayError::Kind::unlikey);
  if (!error.error() || error.error()->platformError() == nullptr) {
    ADD_FAILURE() << "no platform error inside " << error.what();
    return {};
  }
  return *error.error()->platformError();
}

}  // namespace queldapay::testing
