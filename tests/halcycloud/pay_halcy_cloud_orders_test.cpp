/*
 * Runs the order operations of the Halcy cloud (fee query, order creation, order list, order
 * detail and refund) against a simulated service. A test sets the service's answer, calls the
 * operation with a recorder's callback, waits in settle(), and then reads both the request the
 * service saw and what the callback received. The tests pin down the arguments sent, the queue on
 * which requests and callbacks run, and how a reply code becomes a result, a refusal or a network
 * error. The transmit singleton and the cashier address are shared by the whole process, so a test
 * that changes them affects state outside itself.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "sim/sim_wallet_records.h"
#include "support/wallet_cloud_fixture.h"

namespace queldapay::testing {
namespace {

using namespace std::chrono_literals;
using Details = std::vector<std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>>;
using Fees = std::vector<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>;

using FeeRecorder = Recorder<std::optional<PayOrderFee>, std::optional<PayError>>;
using OrderRecorder = Recorder<std::optional<PayOrderResult>, std::optional<PayError>>;
using ListRecorder = Recorder<std::vector<PayOrderInfo>, std::optional<PayError>>;
using InfoRecorder = Recorder<std::optional<PayOrderInfo>, std::optional<PayError>>;

// The text form in which the order list sends its dates: whole microseconds since the epoch, so
// 1700000000 seconds becomes 1700000000000000.
std::string micros(PayDate date) {
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count());
}

// Builds an order detail in which only the ID and the city vary; either may be absent, to test how
// missing fields are converted. The fixed values are the ones the list and detail tests expect
// back, such as the amount 3900 and the serial number s-1.
std::shared_ptr<sim::SimOrderDetail> detailWith(std::optional<std::string> id, std::optional<std::string> cityID) {
  auto detail = std::make_shared<sim::SimOrderDetail>();
  detail->detailID = std::move(id);
  detail->cityID = std::move(cityID);
  detail->paymentChannel = 2;
  detail->type = 1;
  detail->status = 1007;
  detail->amount = 3900;
  detail->serialNumber = "s-1";
  return detail;
}

class HalcyOrdersTest : public WalletCloudTest {};

// --- fee query ---------------------------------------------------------------------------------------

TEST_F(HalcyOrdersTest, FeeQuerySendsNoCardNameWithinTheCallAndAnswersOnTheQueue) {
  PayTransmit::shared().setDebugPrinting(true);
  // The answer is to arrive from a thread other than the caller's, so the queue label seen in the
  // callback has to come from the library handing the answer over to its own queue.
  service->setDelivery(sim::Delivery::otherThread);
  FeeRecorder done;

  halcy->queryRelativeCost(PayOrderType::activateCard, PayCity::jingjinji(), done.callback());

  // Read before settle(), which works only because the fee query sends its request within the
  // call, on the caller's thread and outside the queue. The other operations send theirs from the
  // queue, so their tests must settle first.
  const auto request = onlyRequest("wallet_orderFeeWithCityID");
  EXPECT_EQ(request.thread, std::this_thread::get_id());
  EXPECT_EQ(request.queueLabel, "");
  EXPECT_EQ(request.args,
            (std::map<std::string, std::string>{{"cityID", "9005"}, {"orderType", "1"}, {"tamsaCardName", ""}}));
  // With debug printing on, one request prints one cURL text.
  EXPECT_EQ(service->printCURLCount(), 1);
  settle();
  ASSERT_EQ(done.count(), 1u);
  EXPECT_EQ(done.first().site.queueLabel, kWalletQueueLabel);
  // The fatal check has to come before the reads below, which dereference the optional result.
  ASSERT_TRUE(done.arg<0>());
  EXPECT_EQ(done.arg<0>()->type, PayOrderType::activateCard);
  EXPECT_EQ(done.arg<0>()->city, PayCity::jingjinji());
  ASSERT_EQ(done.arg<0>()->fees.size(), 1u);
  EXPECT_EQ(done.arg<0>()->fees[0].normalCharge, 1000);
}

TEST_F(HalcyOrdersTest, FeeQueryRefusalsCarryCodeMinusOne) {
  struct Case {
    sim::WalletReply reply;
    std::optional<Fees> fees;
  };
  // Success needs both the code 0000 and a list of fees. The first two rows have the code but no
  // list; the last two have a list, though an empty one, so there the code alone causes the
  // refusal.
  const std::vector<Case> cases = {
      {{"0000", std::nullopt}, std::nullopt}, {{"0000", "no fees"}, std::nullopt}, {{std::nullopt, std::nullopt}, Fees{}},
      {{"2001", "x"}, Fees{}}};
  for (const auto& c : cases) {
    service->setOrderFeeAnswer({c.reply, c.fees});
    FeeRecorder done;
    halcy->queryRelativeCost(PayOrderType::all, PayCity::xian(), done.callback());
    settle();
    EXPECT_FALSE(done.arg<0>());
    // The error keeps the service's own code and message, and an absent one becomes an empty text.
    // The number -1 sets fee refusals apart from those of the other operations, which carry 2.
    expectRefused(done.arg<1>(), -1, c.reply.code.value_or(""), c.reply.msg.value_or(""));
  }
  // The reply code -1 is judged before the refusals: it becomes a network error even though a fee
  // list is present.
  service->setOrderFeeAnswer({{"-1", std::nullopt}, Fees{}});
  FeeRecorder network;
  halcy->queryRelativeCost(PayOrderType::all, PayCity::xian(), network.callback());
  settle();
  expectNetworkError(network.arg<1>(), "");
}

// --- order creation ----------------------------------------------------------------------------------

TEST_F(HalcyOrdersTest, OrderCreationSendsTheCallersChoicesFromTheQueue) {
  struct Case {
    PayOrderType type;
    PayChannel channel;
    std::int64_t amount;
    std::map<std::string, std::string> args;
  };
  // The type and channel are sent as numbers in text form, for example recharge as 2 and wechat as
  // 0. The amount goes out as given: neither 0 nor -5 is rejected or adjusted on the way. The fee
  // ID is sent empty.
  const std::vector<Case> cases = {
      {PayOrderType::activateCard, PayChannel::alipay, 2000,
       {{"cityID", "0027"}, {"feeID", ""}, {"orderType", "1"}, {"paymentChannel", "1"}, {"paymentAmount", "2000"}}},
      {PayOrderType::recharge, PayChannel::wechat, 0,
       {{"cityID", "0027"}, {"feeID", ""}, {"orderType", "2"}, {"paymentChannel", "0"}, {"paymentAmount", "0"}}},
      {PayOrderType::all, PayChannel::testAlipay, -5,
       {{"cityID", "0027"}, {"feeID", ""}, {"orderType", "3"}, {"paymentChannel", "3"}, {"paymentAmount", "-5"}}},
  };
  PayTransmit::shared().setDebugPrinting(true);
  service->setDelivery(sim::Delivery::otherThread);
  for (const auto& c : cases) {
    OrderRecorder done;
    halcy->generateOrder(c.type, PayCity::wuhan(), c.channel, c.amount, done.callback());
    settle();
    // The service keeps the requests of earlier rounds, so the newest one belongs to this case.
    // The cURL count after the loop adds up in the same way, to one for each of the three cases.
    const auto sent = service->requests("wallet_orderWithCityID");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().args, c.args);
    EXPECT_EQ(sent.back().queueLabel, kWalletQueueLabel);
    ASSERT_EQ(done.count(), 1u);
    EXPECT_EQ(done.first().site.queueLabel, kWalletQueueLabel);
    ASSERT_TRUE(done.arg<0>());
    EXPECT_EQ(done.arg<0>()->orderNum, "order-0001");
    EXPECT_TRUE(done.arg<0>()->payURL);
  }
  EXPECT_EQ(service->printCURLCount(), 3);
}

TEST_F(HalcyOrdersTest, OrderCreationWithoutAnOrderFailsWithCodeTwo) {
  // The code reports success but no order comes with it. That is still a refusal, and it carries
  // the service's 0000 next to the library's own code 2.
  service->setOrderAnswer({{"0000", std::nullopt}, nullptr});
  OrderRecorder done;
  halcy->generateOrder(PayOrderType::recharge, PayCity::hefei(), PayChannel::alipay, 100, done.callback());
  settle();
  EXPECT_FALSE(done.arg<0>());
  expectRefused(done.arg<1>(), 2, "0000", "");
}

// The cashier address is the Tamsa cloud's setting, and Halcy's payment URLs follow it too.
TEST_F(HalcyOrdersTest, PaymentUrlFollowsTheCashierSetting) {
  auto order = std::make_shared<sim::SimOrder>();
  order->orderID = "o";
  // The fields of this JSON object become the query of the payment URL: the pair a and b ends up
  // as a=b.
  order->signedData = R"({"a":"b"})";
  order->payUrl = "p";
  service->setOrderAnswer({{"0000", "ok"}, order});
  // The trailing slash is there on purpose: the expected URL has a single slash between host and
  // path.
  PayTamsaCloud::setCashierBaseAddress("https://pay.test/");
  OrderRecorder done;
  halcy->generateOrder(PayOrderType::recharge, PayCity::hefei(), PayChannel::alipay, 100, done.callback());
  settle();
  // The setting is static and outlives the test, so it is put back before the first fatal check,
  // which could leave the function early. It must not move above settle() either, because the
  // order has to be finished while the test address is in force.
  PayTamsaCloud::setCashierBaseAddress("https://cashier.example.com");
  ASSERT_EQ(done.count(), 1u);
  ASSERT_TRUE(done.arg<0>());
  EXPECT_EQ(done.arg<0>()->payURL, std::string("https://pay.test/wap/v2/trade/create?a=b"));
}

// A signed text nested a hundred thousand deep (about 200 KB) is malformed: the order comes without a
// payment URL, and nothing on the way recurses over it.
TEST_F(HalcyOrdersTest, AnOrderWhoseSignedTextNestsDeepHasNoPaymentUrl) {
  auto order = std::make_shared<sim::SimOrder>();
  order->orderID = "deep";
  order->signedData = R"({"extra":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  order->payUrl = "p";
  service->setOrderAnswer({{"0000", "ok"}, order});
  service->setDelivery(sim::Delivery::otherThread);
  OrderRecorder done;
  halcy->generateOrder(PayOrderType::recharge, PayCity::hefei(), PayChannel::alipay, 100, done.callback());
  settle();
  ASSERT_EQ(done.count(), 1u);
  ASSERT_TRUE(done.arg<0>());
  EXPECT_FALSE(done.arg<1>());
  EXPECT_EQ(done.arg<0>()->orderNum, "deep");
  // The signed text still reaches the caller unchanged and the order counts as a success; only the
  // payment URL is left out.
  EXPECT_EQ(done.arg<0>()->signed_, *order->signedData);
  EXPECT_FALSE(done.arg<0>()->payURL);
}

// --- order list --------------------------------------------------------------------------------------

TEST_F(HalcyOrdersTest, OrderListWithTheCityLeftOutAsksForEveryCity) {
  service->setOrderListAnswer({{"0000", "ok"}, Details{detailWith("A", "0371")}});
  // The same object seen through its interface. In C++ a class that declares one overload of a
  // name hides the base's other overloads, so the form without a city is called both ways.
  const std::shared_ptr<QueldapayHalcyCloudProtocol> protocol = halcy;
  ListRecorder viaClass;
  halcy->ordersList(PayDate{}, PayDate{}, OrderState::normal, viaClass.callback());
  ListRecorder viaProtocol;
  protocol->ordersList(PayDate{}, PayDate{}, OrderState::abnormal, viaProtocol.callback());
  settle();
  const auto sent = service->requests("wallet_orderListWithCityID");
  ASSERT_EQ(sent.size(), 2u);
  // Leaving the city out is sent as an empty city ID, not as a missing argument.
  for (const auto& request : sent) EXPECT_EQ(request.args.at("cityID"), "");
  EXPECT_EQ(sent[0].args.at("orderCategory"), "0");
  EXPECT_EQ(sent[1].args.at("orderCategory"), "1");
  EXPECT_EQ(viaClass.arg<0>().size(), 1u);
  EXPECT_EQ(viaProtocol.arg<0>().size(), 1u);
}

TEST_F(HalcyOrdersTest, OrderListSendsTheCallersDatesStateAndCity) {
  struct Case {
    OrderState state;
    std::optional<PayCity> city;
    std::string category;
    std::string cityID;
  };
  // A Lingnantong city is sent with the code of its sub-city, 0756 for Zhuhai, and an absent city
  // as an empty text. The three states map to the categories 0, 1 and 2.
  const std::vector<Case> cases = {
      {OrderState::normal, PayCity::shenzheng(), "0", "0755"},
      {OrderState::abnormal, PayCity::lingnantong(CityLingnantong::zhuhai), "1", "0756"},
      {OrderState::all, std::nullopt, "2", ""},
  };
  PayTransmit::shared().setDebugPrinting(true);
  const PayDate from(1700000000s);
  const PayDate to(1600000000s);  // earlier than the start: sent as it is
  for (const auto& c : cases) {
    ListRecorder done;
    halcy->ordersList(from, to, c.state, c.city, done.callback());
    settle();
    const auto sent = service->requests("wallet_orderListWithCityID");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().queueLabel, kWalletQueueLabel);
    // The whole argument map is compared, so an extra or missing argument fails as well. The count
    // is the largest signed 32-bit number, so in practice the list is not cut short.
    EXPECT_EQ(sent.back().args, (std::map<std::string, std::string>{{"cityID", c.cityID},
                                                                    {"tamsaCardName", ""},
                                                                    {"startDate", micros(from)},
                                                                    {"endDate", micros(to)},
                                                                    {"count", "2147483647"},
                                                                    {"orderCategory", c.category}}));
    EXPECT_EQ(done.count(), 1u);
  }
  EXPECT_EQ(service->printCURLCount(), 3);
}

TEST_F(HalcyOrdersTest, OrderListConvertsEveryDetailAndAnAbsentListIsEmpty) {
  // The second detail has neither ID nor city. It must still appear in the list, with an empty
  // order number and no city, and not be dropped or turn the whole reply into an error.
  service->setOrderListAnswer({{"0000", "ok"}, Details{detailWith("A", "0371"), detailWith(std::nullopt, std::nullopt)}});
  service->setDelivery(sim::Delivery::otherThread);
  ListRecorder full;
  halcy->ordersList(PayDate{}, PayDate{}, OrderState::all, std::nullopt, full.callback());
  settle();
  service->setOrderListAnswer({{"0000", "ok"}, std::nullopt});
  ListRecorder absent;
  halcy->ordersList(PayDate{}, PayDate{}, OrderState::all, std::nullopt, absent.callback());
  settle();

  EXPECT_EQ(full.first().site.queueLabel, kWalletQueueLabel);
  const auto orders = full.arg<0>();
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0].orderNum, "A");
  EXPECT_EQ(orders[0].city, PayCity::zhengzhou());
  // The detail's channel number 2 reads back as testAlipay, although order creation sends that
  // channel as 3; the numbers of replies and requests are not interchangeable.
  EXPECT_EQ(orders[0].payChannel, PayChannel::testAlipay);
  EXPECT_EQ(orders[0].orderType, PayOrderType::activateCard);
  // Both answers belong to the status 1007 that detailWith sets: such an order can be retried but
  // not refunded.
  EXPECT_TRUE(orders[0].isSupportRetry());
  EXPECT_FALSE(orders[0].isSupportRefund());
  EXPECT_EQ(orders[1].orderNum, "");
  EXPECT_FALSE(orders[1].city);
  EXPECT_FALSE(full.arg<1>());
  // A successful reply without a list counts as an empty list. The fee query differs here, since
  // it refuses a reply that lacks its fees.
  EXPECT_TRUE(absent.arg<0>().empty());
  EXPECT_FALSE(absent.arg<1>());
}

// --- order detail and refund --------------------------------------------------------------------------

TEST_F(HalcyOrdersTest, OrderDetailTakesEverythingButTheNumberFromTheDetail) {
  // The detail carries an ID of its own, other, to show that it is not used: the result keeps the
  // number the caller asked for, H-1.
  service->setOrderDetailAnswer({{"0000", "ok"}, detailWith("other", "0023")});
  service->setDelivery(sim::Delivery::otherThread);
  InfoRecorder done;
  halcy->orderInfo("H-1", done.callback());
  settle();

  const auto request = onlyRequest("wallet_orderDetailWithOrderID");
  EXPECT_EQ(request.args.at("orderID"), "H-1");
  EXPECT_EQ(request.queueLabel, kWalletQueueLabel);
  EXPECT_EQ(done.first().site.queueLabel, kWalletQueueLabel);
  ASSERT_TRUE(done.arg<0>());
  EXPECT_EQ(done.arg<0>()->orderNum, "H-1");
  EXPECT_EQ(done.arg<0>()->city, PayCity::chongqing());
  EXPECT_EQ(done.arg<0>()->payNum, "s-1");
  EXPECT_EQ(done.arg<0>()->orderAmount, 3900);
}

// Adds a helper that puts one reply through order creation, list, detail and refund. The fee query
// is left out because its refusals carry -1 instead of 2.
class HalcyReplyRuleTest : public WalletCloudTest {
 protected:
  // Runs the four operations whose refusals carry code 2 against one reply and returns their errors.
  std::vector<std::optional<PayError>> run(const sim::WalletReply& reply) {
    // Each answer comes with its data in place, so that the reply code alone decides between
    // success and error.
    service->setOrderAnswer({reply, std::make_shared<sim::SimOrder>()});
    service->setOrderListAnswer({reply, Details{}});
    service->setOrderDetailAnswer({reply, detailWith("d", std::nullopt)});
    service->setRefundAnswer(reply);
    OrderRecorder order;
    ListRecorder list;
    InfoRecorder info;
    ErrorRecorder refund;
    halcy->generateOrder(PayOrderType::all, PayCity::beijin(), PayChannel::alipay, 1, order.callback());
    halcy->ordersList(PayDate{}, PayDate{}, OrderState::all, std::nullopt, list.callback());
    halcy->orderInfo("n", info.callback());
    halcy->requestRefund("n", refund.callback());
    settle();
    // Each callback must have run exactly once; an operation that never answered or answered twice
    // fails here, whichever reply is being tested.
    EXPECT_TRUE(order.count() == 1 && list.count() == 1 && info.count() == 1 && refund.count() == 1);
    // An absent code also differs from 0000, so a reply without a code takes this branch too: an
    // error must not come with a result.
    if (reply.code != "0000") {
      EXPECT_FALSE(order.arg<0>());
      EXPECT_TRUE(list.arg<0>().empty());
      EXPECT_FALSE(info.arg<0>());
    }
    return {order.arg<1>(), list.arg<1>(), info.arg<1>(), refund.arg<0>()};
  }
};

// Only the exact text 0000 is success, and it needs no message; a plain 0 is refused. The code -1
// becomes a network error, and anything else tried here, a missing code included, is a refusal
// with code 2.
TEST_F(HalcyReplyRuleTest, EveryOperationJudgesItsReplyAlike) {
  for (const auto& error : run({"0000", std::nullopt})) EXPECT_FALSE(error);
  for (const auto& error : run({"-1", std::nullopt})) expectNetworkError(error, "");
  for (const auto& error : run({std::nullopt, "m"})) expectRefused(error, 2, "", "m");
  for (const auto& error : run({"1001", std::nullopt})) expectRefused(error, 2, "1001", "");
  for (const auto& error : run({"0", "m"})) expectRefused(error, 2, "0", "m");
}

TEST_F(HalcyReplyRuleTest, RefundSendsTheNumberFromTheQueue) {
  ErrorRecorder done;
  // An empty order number is not checked by the library: it is sent as it is, and the service's
  // reply decides.
  halcy->requestRefund("", done.callback());
  settle();
  const auto request = onlyRequest("wallet_refundWithOrderID");
  EXPECT_EQ(request.args.at("orderID"), "");
  EXPECT_EQ(request.queueLabel, kWalletQueueLabel);
  EXPECT_EQ(done.first().site.queueLabel, kWalletQueueLabel);
  EXPECT_FALSE(done.arg<0>());
}

TEST_F(HalcyReplyRuleTest, AnswersGivenTwiceCallBackOnceAndNoServiceIsAnError) {
  // With answers delivered twice, the check inside run() that each callback came once does the
  // work, so the returned errors are not needed.
  service->setDelivery(sim::Delivery::twice);
  (void)run({"0000", "ok"});

  // From here on there is no service to ask. Each of the five operations must still call back, so
  // that a caller is not left waiting.
  PayTransmit::shared().setNfcService(nullptr);
  FeeRecorder fee;
  OrderRecorder order;
  ListRecorder list;
  InfoRecorder info;
  ErrorRecorder refund;
  halcy->queryRelativeCost(PayOrderType::all, PayCity::beijin(), fee.callback());
  halcy->generateOrder(PayOrderType::all, PayCity::beijin(), PayChannel::wechat, 1, order.callback());
  halcy->ordersList(PayDate{}, PayDate{}, OrderState::all, PayCity::beijin(), list.callback());
  halcy->orderInfo("n", info.callback());
  halcy->requestRefund("n", refund.callback());
  settle();
  // Here the fee query agrees with the others: all five report a network error and not a refusal
  // with a code.
  for (const auto& error : {fee.arg<1>(), order.arg<1>(), list.arg<1>(), info.arg<1>(), refund.arg<0>()}) {
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), PayError::Kind::networkError);
  }
}

}  // namespace
}  // namespace queldapay::testing
