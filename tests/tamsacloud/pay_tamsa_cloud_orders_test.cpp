/*
 * Runs the Tamsa cloud's order operations against a simulated wallet service and checks both ends:
 * the request the service recorded and what reached the callback. A test sets the service's
 * answer, calls the operation with a recorder, settles, then compares. Fee query and order
 * creation reach the service inside the call, while list, detail and refund go out from the work
 * queue. That decides the order of steps: a test that changes the answer between two calls of the
 * second kind has to settle first. The last suite puts the five operations through the same
 * replies, to hold them to one rule for success, refusal and network error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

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

// The simulated service records arguments as text. Text that is no number gives 0 here, which then
// fails the comparison with the current time instead of throwing.
std::int64_t micros(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Pairs with expectFullDetail, which spells out what these values must become: channel 0 is
// wechat, type 2 is recharge. Change the two together. Only the ID is left to the caller, because
// the list and the detail query treat it differently.
std::shared_ptr<sim::SimOrderDetail> fullDetail(std::string id) {
  auto detail = std::make_shared<sim::SimOrderDetail>();
  detail->detailID = std::move(id);
  detail->paymentChannel = 0;
  detail->type = 2;
  detail->status = 1006;
  detail->statusDescription = "充值失败";
  detail->amount = 5000;
  detail->time = PayDate(1700000000s);
  detail->serialNumber = "pay-77";
  // The card name and the city ID point to different cities on purpose, so the check can tell
  // which of them decided.
  detail->tamaCardName = "SZT";
  detail->cityID = "0010";
  // One JSON object in a vector of one: the outer braces are the vector, the next the object, the
  // inner ones its key and value pairs.
  detail->actionToken = std::vector<nlohmann::json>{{{"rechargeAmount", 5000}, {"token", "tk"}, {"type", 2}}};
  detail->orderSource = "TAMSA";
  return detail;
}

// A detail whose optional values are all absent.
std::shared_ptr<sim::SimOrderDetail> bareDetail() {
  auto detail = std::make_shared<sim::SimOrderDetail>();
  // Must come out as alipay, and type 3 below as all, where fullDetail's 0 and 2 give wechat and
  // recharge.
  detail->paymentChannel = 7;
  detail->type = 3;
  detail->status = 0;
  return detail;
}

// Leaves the order number to the caller, since its source depends on the operation.
void expectFullDetail(const PayOrderInfo& info) {
  EXPECT_EQ(info.city, PayCity::shenzheng());  // the card name wins over the city ID
  EXPECT_EQ(info.payChannel, PayChannel::wechat);
  EXPECT_EQ(info.orderType, PayOrderType::recharge);
  EXPECT_EQ(info.orderState, 1006);
  EXPECT_EQ(info.orderStateDec, "充值失败");
  EXPECT_EQ(info.orderAmount, 5000);
  EXPECT_EQ(info.orderTime, PayDate(1700000000s));
  EXPECT_EQ(info.payNum, "pay-77");
  // A failed ASSERT leaves this helper but not the test that called it; it is here to keep the
  // dereferences below from running on absent or empty tokens.
  ASSERT_TRUE(info.tokens);
  ASSERT_EQ(info.tokens->size(), 1u);
  EXPECT_EQ((*info.tokens)[0].token, "tk");
  EXPECT_TRUE(info.isSupportRefund());  // the Tamsa source
}

// Absent values end in two ways: texts become empty strings, while the city and the tokens stay
// absent.
void expectBareDetail(const PayOrderInfo& info) {
  EXPECT_FALSE(info.city);
  EXPECT_EQ(info.payChannel, PayChannel::alipay);
  EXPECT_EQ(info.orderType, PayOrderType::all);
  EXPECT_EQ(info.orderStateDec, "");
  EXPECT_EQ(info.payNum, "");
  EXPECT_FALSE(info.tokens);
  EXPECT_FALSE(info.isSupportRetry());
}

class TamsaOrdersTest : public WalletCloudTest {};

// --- fee query ---------------------------------------------------------------------------------------

TEST_F(TamsaOrdersTest, FeeQueryIsSentWithinTheCallAndAnsweredOnTheQueue) {
  PayTransmit::shared().setDebugPrinting(true);
  // The answer arrives on a thread that is not the queue's, so the label checked on the callback
  // proves a hop back onto the queue.
  service->setDelivery(sim::Delivery::otherThread);
  FeeRecorder done;

  tamsa->queryRelativeCost(PayOrderType::recharge, PayCity::suzhou(), done.callback());

  // Already handed to the service object when the call returns, from this thread.
  const auto request = onlyRequest("wallet_orderFeeWithCityID");
  // The thread ID and the empty label together tell a direct call from one that ran on the work
  // queue.
  EXPECT_EQ(request.thread, std::this_thread::get_id());
  EXPECT_EQ(request.queueLabel, "");
  EXPECT_EQ(request.args, (std::map<std::string, std::string>{
                              {"cityID", "0512"}, {"orderType", "2"}, {"tamsaCardName", "SUZHOUTONG"}}));
  EXPECT_EQ(service->printCURLCount(), 1);
  settle();
  ASSERT_EQ(done.count(), 1u);
  EXPECT_EQ(done.first().site.queueLabel, kWalletQueueLabel);
  const auto fee = done.arg<0>();
  ASSERT_TRUE(fee);
  EXPECT_EQ(fee->type, PayOrderType::recharge);
  EXPECT_EQ(fee->city, PayCity::suzhou());
  ASSERT_EQ(fee->fees.size(), 1u);
  // The test set no answer, so these are the simulated service's default fees.
  EXPECT_EQ(fee->fees[0].feeID, "fee-1");
  EXPECT_EQ(fee->fees[0].normalOpenCard, 2000);
  EXPECT_EQ(fee->fees[0].discountOpenCard, 1000);
  EXPECT_FALSE(done.arg<1>());
}

TEST_F(TamsaOrdersTest, FeeQueryWithAnEmptyListHasNoFeesAndWithoutAListFails) {
  // A list that is present but empty is a success with no fees; the absent list further down is a
  // failure, even under the code "0000".
  service->setOrderFeeAnswer({{"0000", "ok"}, Fees{}});
  FeeRecorder empty;
  tamsa->queryRelativeCost(PayOrderType::activateCard, PayCity::lingnantong(CityLingnantong::foushan),
                           empty.callback());
  // No settling is needed before this change: the first query met its answer within its own call.
  service->setOrderFeeAnswer({{"0000", std::nullopt}, std::nullopt});
  FeeRecorder absent;
  tamsa->queryRelativeCost(PayOrderType::all, PayCity::beijin(), absent.callback());
  settle();

  // The ID follows the city inside the Lingnantong area, 0757 for foushan, while the card name LNT
  // stands for the area as a whole.
  EXPECT_EQ(service->requests("wallet_orderFeeWithCityID").at(0).args.at("cityID"), "0757");
  EXPECT_EQ(service->requests("wallet_orderFeeWithCityID").at(0).args.at("tamsaCardName"), "LNT");
  ASSERT_TRUE(empty.arg<0>());
  EXPECT_TRUE(empty.arg<0>()->fees.empty());
  EXPECT_EQ(empty.arg<0>()->city, PayCity::lingnantong(CityLingnantong::foushan));
  EXPECT_FALSE(empty.arg<1>());
  EXPECT_FALSE(absent.arg<0>());
  // The refusal keeps the reply's own code, here the success code, and turns its missing message
  // into an empty text.
  expectRefused(absent.arg<1>(), 2, "0000", "");
}

// --- order creation ----------------------------------------------------------------------------------

TEST_F(TamsaOrdersTest, OrderCreationAlwaysAsksForTheSameTypeChannelAndAmount) {
  PayTransmit::shared().setDebugPrinting(true);
  OrderRecorder first;
  OrderRecorder second;

  tamsa->generateOrder("fee-1", PayCity::hefei(), first.callback());
  tamsa->generateOrder("", PayCity::xian(), second.callback());
  // Copied before settling, so both requests must have reached the service while generateOrder was
  // still running.
  const auto sent = service->requests("wallet_orderWithCityID");
  settle();

  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].thread, std::this_thread::get_id());
  EXPECT_EQ(sent[0].queueLabel, "");
  // The caller gives just the fee ID and the city. Type 3, channel 1 and amount 3900 come from the
  // library, and the second call, with another city and an empty fee ID, must show the same
  // amount.
  EXPECT_EQ(sent[0].args, (std::map<std::string, std::string>{{"cityID", "1551"},
                                                              {"feeID", "fee-1"},
                                                              {"orderType", "3"},
                                                              {"paymentChannel", "1"},
                                                              {"paymentAmount", "3900"}}));
  EXPECT_EQ(sent[1].args.at("cityID"), "0029");
  EXPECT_EQ(sent[1].args.at("feeID"), "");
  EXPECT_EQ(sent[1].args.at("paymentAmount"), "3900");
  EXPECT_EQ(service->printCURLCount(), 0);  // never printed, debug printing or not

  ASSERT_EQ(first.count(), 1u);
  EXPECT_EQ(first.first().site.queueLabel, kWalletQueueLabel);
  const auto result = first.arg<0>();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->orderNum, "order-0001");
  EXPECT_EQ(result->returnURL, "https://app.example/paid");
  ASSERT_TRUE(result->payURL);
  // rfind with position 0 can match at the very start alone, so this is a prefix test. What
  // follows the question mark is not compared.
  EXPECT_EQ(result->payURL->rfind(PayTamsaCloud::cashierBaseAddress() + "/wap/v2/trade/create?", 0), 0u);
  EXPECT_FALSE(first.arg<1>());
}

TEST_F(TamsaOrdersTest, OrderCreationWithABareOrderOrNone) {
  // An order object with nothing filled in still counts as an order: missing texts become empty
  // and missing URLs stay absent. A null order, set below, is refused.
  service->setOrderAnswer({{"0000", "ok"}, std::make_shared<sim::SimOrder>()});
  OrderRecorder bare;
  tamsa->generateOrder("f", PayCity::jilin(), bare.callback());
  service->setOrderAnswer({{"0000", "no order"}, nullptr});
  OrderRecorder none;
  tamsa->generateOrder("f", PayCity::jilin(), none.callback());
  settle();

  ASSERT_TRUE(bare.arg<0>());
  EXPECT_EQ(bare.arg<0>()->orderNum, "");
  EXPECT_EQ(bare.arg<0>()->signed_, "");
  EXPECT_FALSE(bare.arg<0>()->payURL);
  EXPECT_FALSE(bare.arg<0>()->returnURL);
  EXPECT_FALSE(none.arg<0>());
  expectRefused(none.arg<1>(), 2, "0000", "no order");
}

// --- order list --------------------------------------------------------------------------------------

TEST_F(TamsaOrdersTest, OrderListAsksFromNowToNowForTheCardFromTheQueue) {
  PayTransmit::shared().setDebugPrinting(true);
  // The null entry in the middle must be dropped without disturbing its neighbours: three entries
  // go in, and A and the bare one come out in that order.
  service->setOrderListAnswer({{"0000", "ok"}, Details{fullDetail("A"), nullptr, bareDetail()}});
  service->setDelivery(sim::Delivery::otherThread);
  // Taken before the call, as the lower bound for the start date the library picks.
  const auto before = localdate::now();
  ListRecorder done;

  tamsa->ordersList(PayCity::guangxi(), done.callback());
  settle();

  const auto request = onlyRequest("wallet_orderListWithCityID");
  // Unlike the fee query, the list request is made from the work queue, so it is read after
  // settling.
  EXPECT_EQ(request.queueLabel, kWalletQueueLabel);
  EXPECT_EQ(request.args.at("cityID"), "");
  EXPECT_EQ(request.args.at("tamsaCardName"), "GUANGXI");
  EXPECT_EQ(request.args.at("count"), "2147483647");
  EXPECT_EQ(request.args.at("orderCategory"), "2");
  const auto start = micros(request.args.at("startDate"));
  const auto end = micros(request.args.at("endDate"));
  // Both dates are microseconds since the epoch. The start may equal the earlier reading but not
  // precede it, and the end may follow the start by less than 1,000,000, which is one second.
  EXPECT_GE(start, std::chrono::duration_cast<std::chrono::microseconds>(before.time_since_epoch()).count());
  EXPECT_LE(start, end);
  EXPECT_LT(end - start, 1'000'000);
  EXPECT_EQ(service->printCURLCount(), 1);

  ASSERT_EQ(done.count(), 1u);
  EXPECT_EQ(done.first().site.queueLabel, kWalletQueueLabel);
  const auto orders = done.arg<0>();
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0].orderNum, "A");
  expectFullDetail(orders[0]);
  expectBareDetail(orders[1]);
  EXPECT_FALSE(done.arg<1>());
}

TEST_F(TamsaOrdersTest, OrderListWithoutAListIsEmptyAndAFailureGivesAnEmptyList) {
  // An absent list is no error here, in contrast to the fee query.
  service->setOrderListAnswer({{"0000", "ok"}, std::nullopt});
  ListRecorder absent;
  tamsa->ordersList(PayCity::wuhan(), absent.callback());
  // The list request leaves from the queue. Without settling here, the first query could still be
  // waiting and meet the second answer.
  settle();
  // The refused reply carries an order as well, to show that a refusal discards the list that came
  // with it.
  service->setOrderListAnswer({{"1002", "busy"}, Details{fullDetail("A")}});
  ListRecorder refused;
  tamsa->ordersList(PayCity::wuhan(), refused.callback());
  settle();

  EXPECT_TRUE(absent.arg<0>().empty());
  EXPECT_FALSE(absent.arg<1>());
  EXPECT_TRUE(refused.arg<0>().empty());
  expectRefused(refused.arg<1>(), 2, "1002", "busy");
}

// --- order detail and refund --------------------------------------------------------------------------

TEST_F(TamsaOrdersTest, OrderDetailKeepsTheNumberAskedFor) {
  // The detail names itself "another" while the test asks for N-1, and the result must carry N-1.
  service->setOrderDetailAnswer({{"0000", "ok"}, fullDetail("another")});
  service->setDelivery(sim::Delivery::otherThread);
  InfoRecorder full;
  tamsa->orderInfo("N-1", full.callback());
  settle();
  service->setOrderDetailAnswer({{"0000", "ok"}, bareDetail()});
  InfoRecorder bare;
  tamsa->orderInfo("", bare.callback());
  settle();

  const auto sent = service->requests("wallet_orderDetailWithOrderID");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].args, (std::map<std::string, std::string>{{"orderID", "N-1"}}));
  EXPECT_EQ(sent[0].queueLabel, kWalletQueueLabel);
  // An empty order number is passed on as it is, not refused beforehand.
  EXPECT_EQ(sent[1].args.at("orderID"), "");
  EXPECT_EQ(full.first().site.queueLabel, kWalletQueueLabel);
  ASSERT_TRUE(full.arg<0>());
  EXPECT_EQ(full.arg<0>()->orderNum, "N-1");
  expectFullDetail(*full.arg<0>());
  ASSERT_TRUE(bare.arg<0>());
  EXPECT_EQ(bare.arg<0>()->orderNum, "");
  expectBareDetail(*bare.arg<0>());
  EXPECT_EQ(service->printCURLCount(), 0);
}

TEST_F(TamsaOrdersTest, OrderDetailWithoutADetailFails) {
  // The reply itself succeeds; the missing detail alone makes it a refusal, with the reply's
  // message kept.
  service->setOrderDetailAnswer({{"0000", "not found"}, nullptr});
  InfoRecorder done;
  tamsa->orderInfo("N-2", done.callback());
  settle();

  EXPECT_FALSE(done.arg<0>());
  expectRefused(done.arg<1>(), 2, "0000", "not found");
}

TEST_F(TamsaOrdersTest, RefundSendsTheNumberFromTheQueueAndAnswersOnIt) {
  service->setDelivery(sim::Delivery::otherThread);
  ErrorRecorder done;
  tamsa->requestRefund("N-3", done.callback());
  settle();

  const auto request = onlyRequest("wallet_refundWithOrderID");
  EXPECT_EQ(request.args, (std::map<std::string, std::string>{{"orderID", "N-3"}}));
  EXPECT_EQ(request.queueLabel, kWalletQueueLabel);
  ASSERT_EQ(done.count(), 1u);
  EXPECT_EQ(done.first().site.queueLabel, kWalletQueueLabel);
  // A refund has no result besides its error, so an absent error is the whole success.
  EXPECT_FALSE(done.arg<0>());
}

// --- every operation under the reply rule ----------------------------------------------------------------

class TamsaReplyRuleTest : public WalletCloudTest {
 protected:
  // Runs every operation against one reply and returns the five errors, in operation order.
  std::vector<std::optional<PayError>> run(const sim::WalletReply& reply) {
    // Each answer with a body gets a usable one, so the outcome depends on the reply alone. All
    // are set before the first call because some requests leave later, from the queue.
    service->setOrderFeeAnswer({reply, Fees{}});
    service->setOrderAnswer({reply, std::make_shared<sim::SimOrder>()});
    service->setOrderListAnswer({reply, Details{}});
    service->setOrderDetailAnswer({reply, bareDetail()});
    service->setRefundAnswer(reply);
    FeeRecorder fee;
    OrderRecorder order;
    ListRecorder list;
    InfoRecorder info;
    ErrorRecorder refund;
    tamsa->queryRelativeCost(PayOrderType::all, PayCity::beijin(), fee.callback());
    tamsa->generateOrder("f", PayCity::beijin(), order.callback());
    tamsa->ordersList(PayCity::beijin(), list.callback());
    tamsa->orderInfo("n", info.callback());
    tamsa->requestRefund("n", refund.callback());
    settle();
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_FALSE(fee.count() != 1 || order.count() != 1 || list.count() != 1 || info.count() != 1 ||
                 refund.count() != 1);
    // An absent code counts as a failure too. On failure no result may come along with the error,
    // and the list must be empty.
    if (!reply.code || *reply.code != "0000") {
      EXPECT_FALSE(fee.arg<0>());
      EXPECT_FALSE(order.arg<0>());
      EXPECT_TRUE(list.arg<0>().empty());
      EXPECT_FALSE(info.arg<0>());
    }
    return {fee.arg<1>(), order.arg<1>(), list.arg<1>(), info.arg<1>(), refund.arg<0>()};
  }
};

TEST_F(TamsaReplyRuleTest, EveryOperationJudgesItsReplyAlike) {
  for (const auto& error : run({"0000", std::nullopt})) EXPECT_FALSE(error);
  // "-1" is the one code here that means a network error, and a missing message becomes an empty
  // one.
  for (const auto& error : run({"-1", std::nullopt})) expectNetworkError(error, "");
  for (const auto& error : run({"-1", "offline"})) expectNetworkError(error, "offline");
  // No code at all is a refusal, reported with an empty code, not a network error.
  for (const auto& error : run({std::nullopt, "m"})) expectRefused(error, 2, "", "m");
  for (const auto& error : run({"1001", std::nullopt})) expectRefused(error, 2, "1001", "");
  // Codes are compared as exact text: a trailing blank spoils "0000", and "-01" is not "-1"
  // although both read as the same number.
  for (const auto& error : run({"0000 ", "m"})) expectRefused(error, 2, "0000 ", "m");
  for (const auto& error : run({"-01", "m"})) expectRefused(error, 2, "-01", "m");
}

TEST_F(TamsaReplyRuleTest, AnswersGivenTwiceCallBackOnceAndNoServiceIsAnError) {
  // The service gives each answer two times, and the second must not reach the callback.
  service->setDelivery(sim::Delivery::twice);
  (void)run({"0000", "ok"});  // run() expects exactly one call of each callback

  // Takes the service away from the bridge alone: the fixture keeps its own pointer, which
  // settle() still uses, and TearDown puts the earlier service back.
  PayTransmit::shared().setNfcService(nullptr);
  FeeRecorder fee;
  OrderRecorder order;
  ListRecorder list;
  InfoRecorder info;
  ErrorRecorder refund;
  tamsa->queryRelativeCost(PayOrderType::all, PayCity::beijin(), fee.callback());
  tamsa->generateOrder("f", PayCity::beijin(), order.callback());
  tamsa->ordersList(PayCity::beijin(), list.callback());
  tamsa->orderInfo("n", info.callback());
  tamsa->requestRefund("n", refund.callback());
  settle();
  for (const auto& error : {fee.arg<1>(), order.arg<1>(), list.arg<1>(), info.arg<1>(), refund.arg<0>()}) {
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), PayError::Kind::networkError);
  }
  // These two operations work in the caller's thread up to the service call, so an error found
  // there must still be carried to the queue before the callback runs.
  EXPECT_EQ(fee.first().site.queueLabel, kWalletQueueLabel);
  EXPECT_EQ(order.first().site.queueLabel, kWalletQueueLabel);
}

}  // namespace
}  // namespace queldapay::testing
