/*
 * Binds and unbinds bus cards through the pay cloud and checks both directions of the exchange
 * with the simulated service. A request leaves from the bridge's pay queue; its answer may come on
 * another thread and is moved to the pay queue that is set at that moment, where the application's
 * callback runs. A refusal arrives there as a network error. The tests make their calls, let the
 * queue and the service come to rest, and only then read the recorded requests, cards and
 * callbacks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "paycloud/pay_cloud_fixture.h"
#include "queldapay/platform/hex.h"
#include "support/bounded.h"

namespace queldapay::testing {
namespace {

using sim::Delivery;

// The simulated service records requests under these names and also looks up prepared replies by
// them, so a changed name affects both uses.
constexpr const char* kBind = "busCardsBinding_bindWithDeviceID";
constexpr const char* kUnbind = "busCardsBinding_unbindWithDeviceID";
constexpr const char* kCard = "31040000000000001";  // made up

class PayCloudBindingTest : public PayCloudTest {};

TEST_F(PayCloudBindingTest, BindingSendsTheDeviceAndACardObjectOfTheCity) {
  const auto city = PayCity::lingnantong(CityLingnantong::foushan);
  const auto info = city.info();
  ErrorRecorder seen;
  // The card's update time is read from the clock during the binding, so no exact value can be
  // expected. The two readings enclose it, and the second is taken after settling because the work
  // runs on the queue.
  const auto before = localdate::now();
  cloud->bindCard("device-1", kCard, 7, city, seen.callback());
  settle();
  const auto after = localdate::now();

  const auto requests = sent();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].name, kBind);
  EXPECT_EQ(requests[0].queueLabel, kPayQueueLabel);
  EXPECT_EQ(requests[0].args.at("deviceID"), "device-1");
  // The device type is passed as the number 7 and goes out as decimal text.
  EXPECT_EQ(requests[0].args.at("deviceType"), "7");

  const auto cards = service->boundCards();
  ASSERT_EQ(cards.size(), 1u);
  const auto& card = *cards[0];
  EXPECT_EQ(card.api_busCardsBindingCardID(), kCard);
  EXPECT_EQ(card.api_busCardsBindingCardCityCode(), info.code);
  // For a city group the code sent is that of the chosen sub-city, here Foushan, and the city's
  // own info has to agree with it.
  EXPECT_EQ(card.api_busCardsBindingCardCityCode(), getSubCityInformation(CityLingnantong::foushan).cityCode);
  const auto aid = card.api_busCardsBindingCardApplicationID();
  EXPECT_EQ(hex::decode(aid), info.aid);
  // Pins the letter case of the hex text, which must have no capitals. The unsigned char parameter
  // matters because std::isupper is undefined for negative values.
  EXPECT_TRUE(std::none_of(aid.begin(), aid.end(), [](unsigned char c) { return std::isupper(c) != 0; }));
  EXPECT_GE(card.api_busCardsBindingCardLastUpdateTime(), before);
  EXPECT_LE(card.api_busCardsBindingCardLastUpdateTime(), after);
  EXPECT_EQ(card.api_busCardsBindingCardStatus(), "");

  ASSERT_EQ(seen.count(), 1u);
  EXPECT_FALSE(std::get<0>(seen.first().args));
}

TEST_F(PayCloudBindingTest, EveryBindingMakesItsOwnCardObject) {
  // The recorder is a temporary that is gone after this statement, so the callback has to own the
  // state it writes to. Settling between the two calls fixes the order of the cards and of their
  // times.
  cloud->bindCard("d", kCard, 0, PayCity::beijin(), ErrorRecorder().callback());
  settle();
  cloud->bindCard("d", kCard, 0, PayCity::beijin(), ErrorRecorder().callback());
  settle();
  const auto cards = service->boundCards();
  ASSERT_EQ(cards.size(), 2u);
  // Compares the objects' identity and not their contents: binding the same card again must not
  // reuse the first object.
  EXPECT_NE(cards[0], cards[1]);
  EXPECT_LE(cards[0]->api_busCardsBindingCardLastUpdateTime(), cards[1]->api_busCardsBindingCardLastUpdateTime());
}

TEST_F(PayCloudBindingTest, UnbindingSendsOnlyTheDeviceAndTheCardNumber) {
  ErrorRecorder seen;
  cloud->unBindCard("", "", seen.callback());  // no argument checks: empty texts go out as they are
  cloud->unBindCard("device-2", kCard, seen.callback());
  settle();
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].name, kUnbind);
  // The whole map is compared, so any further argument sent along would fail the test.
  EXPECT_EQ(requests[0].args, (std::map<std::string, std::string>{{"deviceID", ""}, {"cardID", ""}}));
  EXPECT_EQ(requests[1].args, (std::map<std::string, std::string>{{"deviceID", "device-2"}, {"cardID", kCard}}));
  EXPECT_EQ(requests[1].queueLabel, kPayQueueLabel);
  EXPECT_EQ(seen.count(), 2u);
}

TEST_F(PayCloudBindingTest, AnswersReachTheApplicationOnPayQueueWhateverThreadTheyCameOn) {
  service->setDelivery(Delivery::otherThread);
  // Covers a refusal with a message and one without. The missing message has to reach the
  // application as an empty text.
  for (const auto& msg : {std::optional<std::string>("已绑定"), std::optional<std::string>()}) {
    service->setBusCardReply(kBind, {.success = false, .msg = msg});
    service->setBusCardReply(kUnbind, {.success = false, .msg = msg});
    ErrorRecorder bound;
    ErrorRecorder unbound;
    cloud->bindCard("d", kCard, 1, PayCity::hefei(), bound.callback());
    cloud->unBindCard("d", kCard, unbound.callback());
    settle();
    for (const auto* seen : {&bound, &unbound}) {
      ASSERT_EQ(seen->count(), 1u);
      EXPECT_EQ(seen->first().site.queueLabel, kPayQueueLabel);
      expectNetworkError(std::get<0>(seen->first().args), msg.value_or(""));
    }
  }
  EXPECT_EQ(service->printCURLCount(), 0);
}

TEST_F(PayCloudBindingTest, TheQueueIsReadAgainWhenTheAnswerComes) {
  // Held until the other queue is set, however slowly the machine gets there.
  service->setDelivery(Delivery::gatedOnQueue);
  ErrorRecorder seen;
  cloud->bindCard("d", kCard, 1, PayCity::hefei(), seen.callback());
  // The old queue must have sent the request before the swap below, or the request itself would
  // run on the new queue and prove nothing about the answer.
  ASSERT_TRUE(flushed(queue));  // the request is out; the answer is not
  const auto later = DispatchQueue::serial("paycloud.later");
  PayTransmit::shared().setPayQueue(later);
  service->openGate();
  // settle works on the fixture's queue, not on the new one, so both steps are spelled out: first
  // the service delivers its answer, then the new queue runs the callback that was put on it.
  ASSERT_TRUE(drained(service));
  ASSERT_TRUE(flushed(later));
  ASSERT_EQ(seen.count(), 1u);
  EXPECT_EQ(seen.first().site.queueLabel, "paycloud.later");
}

TEST_F(PayCloudBindingTest, ASecondAnswerOrAnAnswerAfterTheCloudIsGoneHarmsNothing) {
  service->setDelivery(Delivery::twice);
  ErrorRecorder bound;
  ErrorRecorder unbound;
  cloud->bindCard("d", kCard, 1, PayCity::xian(), bound.callback());
  cloud->unBindCard("d", kCard, unbound.callback());
  // Makes sure both requests have left before the test gives up its pointer to the cloud.
  ASSERT_TRUE(flushed(queue));
  cloud.reset();
  settle();
  // Two answers came for each request, yet each callback ran once.
  EXPECT_EQ(bound.count(), 1u);
  EXPECT_EQ(unbound.count(), 1u);
}

TEST_F(PayCloudBindingTest, WithoutAServiceObjectTheCallbackGetsANetworkErrorOnPayQueue) {
  PayTransmit::shared().setNfcService(nullptr);
  ErrorRecorder seen;
  cloud->bindCard("d", kCard, 1, PayCity::xian(), seen.callback());
  cloud->unBindCard("d", kCard, seen.callback());
  // The errors are not delivered within the calls but through the queue, so they have to be waited
  // for like real answers.
  settle();
  ASSERT_EQ(seen.count(), 2u);
  const auto call = seen.first();
  EXPECT_EQ(call.site.queueLabel, kPayQueueLabel);
  ASSERT_TRUE(std::get<0>(call.args));
  EXPECT_EQ(std::get<0>(call.args)->kind(), PayError::Kind::networkError);
}

}  // namespace
}  // namespace queldapay::testing
