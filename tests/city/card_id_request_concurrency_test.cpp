#include <gtest/gtest.h>

#include <chrono>

#include "city/card_id_request.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/sim_service.h"
#include "support/bounded.h"
#include "support/patience.h"
#include "support/scoped_thread.h"

namespace queldapay::detail {
namespace {

using sim::Delivery;
using sim::SimService;

// Answers that arrive from other threads, late, or twice must reach the waiting reader or harm
// nothing; the service object outlives none of them (its destructor joins its threads).
class CardIDRequestConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = PayTransmit::shared().nfcService();
    PayTransmit::shared().setNfcService(service);
    CardIDRequest::setTimeout(testing::patienceSeconds());
    service->setCardIDAnswer("n", {.cardID = "ID-1"});
  }
  void TearDown() override {
    PayTransmit::shared().setNfcService(previous_);
    CardIDRequest::setTimeout(CardIDRequest::defaultTimeout);
  }

  // A later request must get its own answer, never one left over from an earlier request.
  void expectAFreshRequestGetsItsOwnAnswer() {
    service->setDelivery(Delivery::inlineCall);
    service->setCardIDAnswer("n", {.cardID = "ID-2"});
    EXPECT_EQ(CardIDRequest::ask({"aid", "n", false}), "ID-2");
  }

  std::shared_ptr<SimService> service = std::make_shared<SimService>();

 private:
  std::shared_ptr<QLServiceAPI> previous_;
};

TEST_F(CardIDRequestConcurrencyTest, AnAnswerFromAnotherThreadWakesTheWait) {
  service->setDelivery(Delivery::otherThread);
  EXPECT_EQ(CardIDRequest::ask({"aid", "n", false}), "ID-1");
  EXPECT_TRUE(testing::drained(service));
}

TEST_F(CardIDRequestConcurrencyTest, AnAnswerAfterTheTimeOutHarmsNothing) {
  // Held until the wait has timed out, however slowly the machine gets there.
  service->setDelivery(Delivery::gatedOnQueue);
  CardIDRequest::setTimeout(0.01);
  try {
    (void)CardIDRequest::ask({"aid", "n", false});
    FAIL() << "no timeout";
  } catch (const PayError& e) {
    EXPECT_EQ(e.kind(), PayError::Kind::timeout);
  }
  service->openGate();
  ASSERT_TRUE(testing::drained(service));  // the late answer runs now, into a box nobody reads
  CardIDRequest::setTimeout(testing::patienceSeconds());
  expectAFreshRequestGetsItsOwnAnswer();
}

TEST_F(CardIDRequestConcurrencyTest, AnAnswerGivenTwiceIsTakenOnce) {
  service->setDelivery(Delivery::twice);
  EXPECT_EQ(CardIDRequest::ask({"aid", "n", false}), "ID-1");
  ASSERT_TRUE(testing::drained(service));
  expectAFreshRequestGetsItsOwnAnswer();
}

TEST_F(CardIDRequestConcurrencyTest, ReadersOnSeveralThreadsEachGetTheirOwnAnswer) {
  service->setDelivery(Delivery::otherThread);
  service->setCardIDAnswer("a", {.cardID = "ID-a"});
  service->setCardIDAnswer("b", {.cardID = "ID-b"});
  std::string a;
  std::string b;
  testing::ScopedThread ta([&] { a = CardIDRequest::ask({"aid", "a", false}); });
  testing::ScopedThread tb([&] { b = CardIDRequest::ask({"aid", "b", false}); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, "ID-a");
  EXPECT_EQ(b, "ID-b");
  EXPECT_TRUE(testing::drained(service));
}

}  // namespace
}  // namespace queldapay::detail
