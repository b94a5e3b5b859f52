#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "queldapay/paycloud/pay_cloud.h"
#include "platform/scope_exit.h"
#include "service/server_request.h"
#include "support/bounded.h"
#include "support/wallet_cloud_fixture.h"

namespace queldapay::testing {
namespace {

struct Clouds {
  PayCloudProtocol& pay;
  QueldapayTamsaCloudProtocol& tamsa;
  QueldapayHalcyCloudProtocol& halcy;
};

// A server operation as the application calls it, with an empty callback.
struct Operation {
  std::string name;
  std::string request;  // what it sends; empty for an operation that sends nothing
  std::function<void(Clouds&)> call;
};

std::vector<Operation> operations() {
  const auto city = PayCity::lingnantong(CityLingnantong::foushan);
  std::vector<Operation> all = {
      {"pay bindCard", "busCardsBinding_bindWithDeviceID", [=](Clouds& c) { c.pay.bindCard("d", "c", 1, city, nullptr); }},
      {"pay unBindCard", "busCardsBinding_unbindWithDeviceID", [](Clouds& c) { c.pay.unBindCard("d", "c", nullptr); }},
      {"pay dealInfoListFromNetwork", "busCard_transactionRecordWithCityID",
       [=](Clouds& c) { c.pay.dealInfoListFromNetwork(city, "c", std::nullopt, 10, nullptr); }},
      {"pay uploadDealList", "busCard_uploadTransactionRecordWithCityID",
       [=](Clouds& c) { c.pay.uploadDealList(city, "c", {DealInfo(PayDate{}, 100, DealType::recharge)}, nullptr); }},
      {"pay readUserPhone", "busCardsBinding_retrieveWithCompletionBlock", [](Clouds& c) { c.pay.readUserPhone(nullptr); }},
      {"pay fetchVerficationCode", "busCardsBinding_verifyCaptchaWithPhone",
       [](Clouds& c) { c.pay.fetchVerficationCode("10000000000", nullptr); }},
      {"pay bindPhone", "busCardsBinding_boundPhone", [](Clouds& c) { c.pay.bindPhone("10000000000", "4242", nullptr); }},
      {"pay fetchNotice", "busCard_busCompanyNoticeWithCompletionBlock", [](Clouds& c) { c.pay.fetchNotice(nullptr); }},
      {"pay fetchNotice(city)", "busCard_busCompanyNoticeWithCityID", [=](Clouds& c) { c.pay.fetchNotice(city, nullptr); }},
      {"tamsa generateOrder", "wallet_orderWithCityID", [=](Clouds& c) { c.tamsa.generateOrder("fee", city, nullptr); }},
      {"tamsa ordersList", "wallet_orderListWithCityID", [=](Clouds& c) { c.tamsa.ordersList(city, nullptr); }},
      {"halcy generateOrder", "wallet_orderWithCityID",
       [=](Clouds& c) { c.halcy.generateOrder(PayOrderType::recharge, city, PayChannel::wechat, 1, nullptr); }},
      {"halcy ordersList", "wallet_orderListWithCityID",
       [=](Clouds& c) { c.halcy.ordersList(PayDate{}, PayDate{}, OrderState::all, city, nullptr); }},
  };
  // The operations that both wallet clouds offer with the same arguments.
  auto both = [&](const std::string& name, const std::string& request, auto call) {
    all.push_back({"tamsa " + name, request, [call](Clouds& c) { call(c.tamsa); }});
    all.push_back({"halcy " + name, request, [call](Clouds& c) { call(c.halcy); }});
  };
  both("queryRelativeCost", "wallet_orderFeeWithCityID",
       [=](auto& cloud) { cloud.queryRelativeCost(PayOrderType::recharge, city, nullptr); });
  both("orderInfo", "wallet_orderDetailWithOrderID", [](auto& cloud) { cloud.orderInfo("n", nullptr); });
  both("requestRefund", "wallet_refundWithOrderID", [](auto& cloud) { cloud.requestRefund("n", nullptr); });
  both("queryRecommondCardInfoList", "",
       [](auto& cloud) { cloud.queryRecommondCardInfoList(Coordinate{39.9, 116.4}, nullptr); });
  both("supportCityList", "busCard_cityWithDeviceID", [](auto& cloud) { cloud.supportCityList("d", nullptr); });
  both("openedCityList", "busCardsBinding_openedCitiesWithDeviceID",
       [](auto& cloud) { cloud.openedCityList("d", nullptr); });
  both("fetchProtocol", "wallet_protocolWithTamsaCardName", [=](auto& cloud) { cloud.fetchProtocol(city, nullptr); });
  both("configProtocol", "wallet_confirmProtocolWithID", [](auto& cloud) { cloud.configProtocol("p", nullptr); });
  return all;
}

class NullCallbackTest : public WalletCloudTest {
 protected:
  // Runs `operation` against `target` (none: no service object) until every answer has landed.
  [[nodiscard]] ::testing::AssertionResult run(const Operation& operation,
                                               const std::shared_ptr<sim::SimService>& target) {
    PayTransmit::shared().setNfcService(target);
    operation.call(clouds);
    return settled(queue, target);
  }

  std::shared_ptr<PayCloud> pay = std::make_shared<PayCloud>();
  Clouds clouds{*pay, *tamsa, *halcy};
};

// An empty callback is allowed everywhere: the request still goes and the answer, however it comes,
// is dropped; without a service object nothing goes and nothing is called.
TEST_F(NullCallbackTest, EveryOperationSendsItsRequestAndDropsTheAnswer) {
  for (const auto delivery : {sim::Delivery::inlineCall, sim::Delivery::otherThread, sim::Delivery::twice}) {
    for (const auto& operation : operations()) {
      SCOPED_TRACE(operation.name + ", delivery " + std::to_string(static_cast<int>(delivery)));
      auto target = std::make_shared<sim::SimService>();
      target->setDelivery(delivery);
      ASSERT_TRUE(run(operation, target));
      const auto sent = target->requests();
      if (operation.request.empty()) {
        EXPECT_TRUE(sent.empty());
      } else {
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].name, operation.request);
      }
    }
  }
  for (const auto& operation : operations()) {
    SCOPED_TRACE(operation.name + ", no service object");
    ASSERT_TRUE(run(operation, nullptr));
  }
}

// The work queue swallows what a task throws, so calling an empty callback there would go unseen.
// Sent from this thread and answered inline, the whole road runs here, where a throw would show.
TEST_F(NullCallbackTest, TheRoadNeverCallsAnEmptyCallback) {
  using namespace detail;
  int sent = 0;
  const RequestRoute route{.send = SendFrom::caller, .answer = AnswerOn::serviceThread};
  EXPECT_NO_THROW(ServerRequest(route, nullptr).send([&](QLServiceAPI& target, const Reply<>& reply) {
    ++sent;
    return target.busCardsBinding_unbindWithDeviceID("d", "c", flagCompletion(reply));
  }));
  EXPECT_EQ(sent, 1);

  const Reply<std::optional<int>> reply(nullptr, AnswerOn::serviceThread, {std::nullopt});
  EXPECT_NO_THROW(reply.answer(FlagRule{true, std::nullopt}, [] { return 1; }));
  EXPECT_NO_THROW(reply.failWith(nullptr, noServiceError()));
}

// Whatever the service object throws from a request call ends the request with networkError, once,
// on the work queue, from either route; an answer it gave before throwing is the one that counts.
TEST_F(NullCallbackTest, AServiceObjectThatThrowsEndsTheRequestOnce) {
  using namespace detail;
  struct Case {
    const char* name;
    SendFrom send;
    bool answersFirst;
  };
  const Case cases[] = {{"sent from the caller", SendFrom::caller, false},
                        {"sent from the queue", SendFrom::payQueue, false},
                        {"answered, then thrown", SendFrom::caller, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = std::make_shared<sim::SimService>();
    target->setDelivery(c.answersFirst ? sim::Delivery::inlineCall : sim::Delivery::thrown);
    PayTransmit::shared().setNfcService(target);
    // The callback's and the handler's own: they may outlive a test that gave up on them.
    struct Seen {
      std::atomic<int> handled{0};
      int calls = 0;
      std::optional<PayError> error;
      std::string label;
    };
    const auto seen = std::make_shared<Seen>();
    DispatchQueue::setUncaughtExceptionHandler([seen](std::exception_ptr) { seen->handled.fetch_add(1); });
    const ScopeExit defaultHandler([] { DispatchQueue::setUncaughtExceptionHandler({}); });
    const RequestRoute route{.send = c.send, .answer = AnswerOn::serviceThread};
    ServerRequest(route, [seen](std::optional<PayError> e) {
      ++seen->calls;
      seen->error = e;
      seen->label = DispatchQueue::currentLabel();
    }).send([](QLServiceAPI& service, const Reply<>& reply) -> std::shared_ptr<QLServiceRequest> {
      (void)service.busCardsBinding_unbindWithDeviceID("d", "c", flagCompletion(reply));
      throw 42;  // not a std::exception: the library converts it all the same
    });
    ASSERT_TRUE(flushed(queue));
    ASSERT_TRUE(flushed(queue));
    EXPECT_EQ(seen->calls, 1);
    // Thrown after the answer, the exception has no request left to end.
    EXPECT_EQ(seen->handled.load(), c.answersFirst ? 1 : 0);
    if (c.answersFirst) {
      EXPECT_FALSE(seen->error.has_value());
      continue;
    }
    ASSERT_TRUE(seen->error.has_value());
    EXPECT_EQ(seen->error->kind(), PayError::Kind::networkError);
    EXPECT_EQ(seen->label, queue.label());
  }
}

// The app's callback and the service object are two parties: only what the service object throws
// before it answers ends the request with its error. What the callback throws, and what the service
// throws once it has answered, goes to the handler of uncaught exceptions, whichever thread the
// answer runs on; the callback runs once either way.
TEST_F(NullCallbackTest, WhatTheCallbackOrALateThrowRaisesGoesToTheHandler) {
  using namespace detail;
  struct Case {
    const char* name;
    RequestRoute route;
    bool callbackThrows;
    bool serviceThrowsAfter;
  };
  const Case cases[] = {
      {"callback throws, answered inline on the caller's thread",
       {SendFrom::caller, AnswerOn::serviceThread},
       true,
       false},
      {"callback throws, answered inline on the queue", {SendFrom::payQueue, AnswerOn::serviceThread}, true, false},
      {"callback throws, answered through the queue", {SendFrom::caller, AnswerOn::payQueue}, true, false},
      {"service throws after answering", {SendFrom::caller, AnswerOn::serviceThread}, false, true},
      {"both", {SendFrom::payQueue, AnswerOn::serviceThread}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback's and the handler's own: they may outlive a test that gave up on them.
    struct Seen {
      std::atomic<int> handled{0};
      int calls = 0;
      std::optional<PayError> error;
    };
    const auto seen = std::make_shared<Seen>();
    DispatchQueue::setUncaughtExceptionHandler([seen](std::exception_ptr) { seen->handled.fetch_add(1); });
    const ScopeExit defaultHandler([] { DispatchQueue::setUncaughtExceptionHandler({}); });
    auto target = std::make_shared<sim::SimService>();
    target->setDelivery(c.serviceThrowsAfter ? sim::Delivery::answeredThenThrown : sim::Delivery::inlineCall);
    PayTransmit::shared().setNfcService(target);
    ServerRequest(c.route, [seen, callbackThrows = c.callbackThrows](std::optional<PayError> e) {
      ++seen->calls;
      seen->error = e;
      if (callbackThrows) throw std::runtime_error("the app's own bug");
    }).send([](QLServiceAPI& service, const Reply<>& reply) {
      return service.busCardsBinding_unbindWithDeviceID("d", "c", flagCompletion(reply));
    });
    ASSERT_TRUE(flushed(queue));
    ASSERT_TRUE(flushed(queue));
    EXPECT_EQ(seen->calls, 1);
    EXPECT_FALSE(seen->error.has_value()) << seen->error->what();
    EXPECT_EQ(seen->handled.load(), int{c.callbackThrows} + int{c.serviceThrowsAfter});
  }
}

}  // namespace
}  // namespace queldapay::testing
