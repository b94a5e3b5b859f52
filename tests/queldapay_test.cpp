/*
 * Checks how making a facade wires the shared bridge: the band goes in as the BLE delegate, next
 * to the service and queue given or their defaults. Card reads then go through the bridge, so
 * facades share one channel, which is held weakly. That state outlives a facade, so the fixture
 * puts the default service and the queue back after a test.
 */
#include "queldapay/queldapay.h"

#include <gtest/gtest.h>

#include "queldapay/profile/pay_error.h"
#include "queldapay/se/pay_se.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/applets/hefei_applet.h"
#include "support/sim_fixture.h"

namespace queldapay {
namespace {

class QueldaPayTest : public testing::SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(sim::hefeiApplet());
  }
  void TearDown() override {
    // Both settings live outside the fixture, so what one test sets would carry over into the
    // next.
    QLServiceAPI::setDefaultService(nullptr);
    PayTransmit::shared().setPayQueue(DispatchQueue::global());
    SimBandTest::TearDown();
  }
};

TEST_F(QueldaPayTest, DefaultsAreTheHostsDefaultServiceAndTheGlobalQueue) {
  auto host = std::make_shared<sim::SimService>();
  QLServiceAPI::setDefaultService(host);  // read when the facade is made, not before
  // A queue other than the global one goes in first; otherwise the check below would hold even if
  // the facade left the queue alone.
  PayTransmit::shared().setPayQueue(DispatchQueue::serial("earlier"));
  const QueldaPay pay(band);
  EXPECT_EQ(PayTransmit::shared().nfcService(), host);
  EXPECT_EQ(PayTransmit::shared().payQueue(), DispatchQueue::global());
  EXPECT_EQ(PayTransmit::shared().bleDelegate(), band);
  EXPECT_NE(std::dynamic_pointer_cast<PaySE>(pay.se()), nullptr);
  // Nothing is sent and nothing opened.
  EXPECT_EQ(band->opens(), 0);
  EXPECT_TRUE(sentCommands().empty());
}

TEST_F(QueldaPayTest, GivenServiceAndQueueReachTheBridge) {
  const auto queue = DispatchQueue::serial("host work");
  const QueldaPay pay(band, service, queue);
  EXPECT_EQ(PayTransmit::shared().nfcService(), service);
  EXPECT_EQ(PayTransmit::shared().payQueue(), queue);
  EXPECT_EQ(pay.se()->cardBalance(PayCity::hefei()), 5230);
}

TEST_F(QueldaPayTest, TheChannelIsHeldWeakly) {
  const QueldaPay pay(band, service);
  std::weak_ptr<sim::SimBand> watch = band;
  releaseBand();
  // Had the facade or the bridge kept a strong reference, the band would still be alive here and
  // the read below would reach it.
  EXPECT_TRUE(watch.expired());
  try {
    (void)pay.se()->cardBalance(PayCity::hefei());
    FAIL();
  } catch (const PayError& e) {
    EXPECT_EQ(e.kind(), PayError::Kind::weakRelease);
  }
}

TEST_F(QueldaPayTest, TheLastFacadesChannelServesEveryFacade) {
  const QueldaPay first(band, service);
  auto other = std::make_shared<sim::SimBand>();
  auto hefei = sim::hefeiApplet();
  // 77 stands apart from the 5230 of the stock applet, so the balance tells which band answered.
  hefei.directories.at(0x3F01).purses[0x00] = 77;
  other->installApplet(hefei);
  const QueldaPay second(other, service);
  EXPECT_EQ(first.se()->cardBalance(PayCity::hefei()), 77);
  EXPECT_TRUE(sentCommands().empty());
  EXPECT_EQ(other->commands().size(), 3u);
}

TEST_F(QueldaPayTest, ReplacingAServiceChangesNothingElse) {
  QueldaPay pay(band, service);
  const auto ql = pay.qlCloud();
  const auto tamsa = pay.tamsaCloud();
  const auto halcy = pay.halcyCloud();
  auto mine = std::make_shared<PaySE>();
  pay.setSe(mine);
  EXPECT_EQ(pay.se(), mine);
  EXPECT_EQ(pay.qlCloud(), ql);
  EXPECT_EQ(pay.tamsaCloud(), tamsa);
  EXPECT_EQ(pay.halcyCloud(), halcy);
  EXPECT_EQ(PayTransmit::shared().bleDelegate(), band);
  EXPECT_EQ(PayTransmit::shared().nfcService(), service);
}

}  // namespace
}  // namespace queldapay
