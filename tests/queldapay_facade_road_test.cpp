// Every operation of every service, reached through the facade alone, against the simulated band and
// service object: each answers exactly once, and each server operation reaches the service object.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "queldapay/halcycloud/pay_halcy_cloud.h"
#include "queldapay/queldapay.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/sim_band.h"
#include "sim/sim_card_content.h"
#include "sim/sim_service.h"
#include "support/bounded.h"
#include "support/callback_recorder.h"

namespace queldapay {
namespace {

constexpr const char* kRoadQueue = "facade.road";

using testing::ErrorRecorder;
using testing::Recorder;

// Stands in for a callback of any signature: each call, whatever it carries, is one call of `record`.
struct AnyCallback {
  // Takes no arguments, so the recorder counts calls and the answered values are dropped.
  std::function<void()> record;
  template <class... Args>
  void operator()(Args&&...) const {
    record();
  }
};

// One server operation reached through the facade: the request it must send (none: it is answered
// without one) and how to start it.
struct ServerOperation {
  // Null changes what is counted: the requests of all names instead of those of one.
  const char* request;
  std::function<void(AnyCallback)> start;
};

// Each test gets its own queue, band, service and facade. The shared PayTransmit object outlives
// them, so its queue, service and channel are saved before the facade is built and put back
// afterwards; otherwise a later test could meet this one's objects.
class FacadeRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedQueue_ = PayTransmit::shared().payQueue();
    savedService_ = PayTransmit::shared().nfcService();
    savedChannel_ = PayTransmit::shared().bleDelegate();
    content = sim::SimCardContent::attach(*band);
    pay = std::make_unique<QueldaPay>(band, service, queue);
  }

  void TearDown() override {
    // Lets pending work run out while the facade still exists. Only then is the facade destroyed,
    // and the shared settings are restored last so that nothing done at its end can overwrite
    // them.
    settle();
    pay.reset();
    PayTransmit::shared().setPayQueue(savedQueue_);
    PayTransmit::shared().setNfcService(savedService_);
    PayTransmit::shared().setBleDelegate(savedChannel_);
  }

  void settle() const { settling_(queue, service, 4); }

  // Runs each operation through the facade and expects it to answer once, after sending exactly its
  // request.
  void expectServerOperations(const std::vector<ServerOperation>& operations) const {
    for (const auto& operation : operations) {
      SCOPED_TRACE(operation.request != nullptr ? operation.request : "answered without a request");
      // Counts by name where a request is expected, and over all names where none is, so that in
      // the second case a request of any kind is noticed.
      const auto sent = [&] {
        return operation.request != nullptr ? service->requests(operation.request).size() : service->requests().size();
      };
      // The check is on the difference, since one name can occur twice in a list: the second
      // busCard_transactionRecordWithCityID starts from a count that includes the first.
      const auto before = sent();
      Recorder<> answers;
      operation.start(AnyCallback{answers.callback()});
      EXPECT_TRUE(answers.wait());
      // The wait can end at the first answer; settling afterwards gives a second answer or a late
      // request the chance to arrive and fail the checks below.
      settle();
      EXPECT_EQ(answers.count(), 1u);
      EXPECT_EQ(sent(), before + (operation.request != nullptr ? 1 : 0));
    }
  }

  // What both wallet clouds offer with the same arguments.
  template <class Cloud>
  [[nodiscard]] static std::vector<ServerOperation> sharedWalletOperations(const std::shared_ptr<Cloud>& cloud) {
    const auto city = PayCity::hefei();
    // The lambdas hold the cloud and the city by value because the list outlives this function;
    // captured references would dangle by the time they run.
    return {
        {"wallet_orderDetailWithOrderID", [cloud](AnyCallback done) { cloud->orderInfo("order-0001", done); }},
        {"wallet_refundWithOrderID", [cloud](AnyCallback done) { cloud->requestRefund("order-0001", done); }},
        {nullptr /* not offered */,
         [cloud](AnyCallback done) { cloud->queryRecommondCardInfoList(Coordinate{31.8, 117.2}, done); }},
        {"busCard_cityWithDeviceID", [cloud](AnyCallback done) { cloud->supportCityList("device", done); }},
        {"busCardsBinding_openedCitiesWithDeviceID",
         [cloud](AnyCallback done) { cloud->openedCityList("device", done); }},
        {"wallet_protocolWithTamsaCardName", [cloud, city](AnyCallback done) { cloud->fetchProtocol(city, done); }},
        {"wallet_confirmProtocolWithID", [cloud](AnyCallback done) { cloud->configProtocol("agreement-1551", done); }},
    };
  }

  // Runs one card operation through the facade and expects it to end once, without an error.
  static void expectCardOperation(const char* name, const std::function<void(PayErrorCallback)>& operation) {
    ErrorRecorder outcome;
    operation(outcome.callback());
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's next
    // steps still run.
    ASSERT_TRUE(outcome.wait()) << name;
    EXPECT_EQ(outcome.count(), 1u) << name;
    EXPECT_FALSE(outcome.error().has_value()) << name << ": " << (outcome.error() ? outcome.error()->what() : "");
  }

  // Locks, unlocks and deletes the Hefei card through either wallet cloud, each step changing what
  // the facade's secure-element service lists.
  template <class Cloud, class Param>
  void expectLockUnlockAndDelete(const std::shared_ptr<Cloud>& cloud, const std::shared_ptr<Param>& param) const {
    struct Step {
      const char* name;
      std::function<void(PayErrorCallback)> start;
      bool listedAfter;
    };
    // Needs a card that is already issued. The order matters: a locked card is not listed, so with
    // deleteCard straight after lock the card would be missing from the list anyway, and the last
    // check would prove nothing.
    const Step steps[] = {
        {"lock", [&](auto cb) { cloud->lockCard(param, true, cb); }, false},
        {"unlock", [&](auto cb) { cloud->lockCard(param, false, cb); }, true},
        {"deleteCard", [&](auto cb) { cloud->deleteCard(param, cb); }, false},
    };
    for (const auto& step : steps) {
      expectCardOperation(step.name, step.start);
      EXPECT_EQ(hefeiListed(), step.listedAfter) << step.name;
    }
  }

  [[nodiscard]] bool hefeiListed() const {
    // Asks the secure-element service rather than the cloud that made the change, so the outcome
    // is judged through a second service.
    const auto cards = pay->se()->queryCardListFromDevice();
    return std::any_of(cards.begin(), cards.end(), [](const auto& c) { return c.city == PayCity::hefei(); });
  }

  DispatchQueue queue = DispatchQueue::serial(kRoadQueue);
  std::shared_ptr<sim::SimBand> band = std::make_shared<sim::SimBand>();
  std::shared_ptr<sim::SimService> service = std::make_shared<sim::SimService>();
  std::shared_ptr<sim::SimCardContent> content;
  std::unique_ptr<QueldaPay> pay;

 private:
  DispatchQueue savedQueue_ = DispatchQueue::global();
  std::shared_ptr<QLServiceAPI> savedService_;
  std::shared_ptr<NFCHalcyProtocol> savedChannel_;
  // Mutable so that the const helpers can settle.
  mutable testing::Settling settling_;
};

TEST_F(FacadeRoadTest, EveryServiceCloudOperation) {
  const auto cloud = pay->qlCloud();
  const auto city = PayCity::hefei();
  const std::vector<DealInfo> deals{DealInfo{localdate::now(), 200, DealType::localConsumption}};

  // Overloads are started separately: dealInfoListFromNetwork sends the same request with and
  // without the argument 5, while fetchNotice sends a different one with a city than without.
  expectServerOperations({
      {"busCardsBinding_bindWithDeviceID",
       [&](AnyCallback done) { cloud->bindCard("device", "card-1", 1, city, done); }},
      {"busCardsBinding_unbindWithDeviceID", [&](AnyCallback done) { cloud->unBindCard("device", "card-1", done); }},
      {"busCard_transactionRecordWithCityID",
       [&](AnyCallback done) { cloud->dealInfoListFromNetwork(city, "card-1", std::nullopt, 5, done); }},
      {"busCard_transactionRecordWithCityID",
       [&](AnyCallback done) { cloud->dealInfoListFromNetwork(city, "card-1", std::nullopt, done); }},
      {"busCard_uploadTransactionRecordWithCityID",
       [&](AnyCallback done) { cloud->uploadDealList(city, "card-1", deals, done); }},
      {"busCardsBinding_retrieveWithCompletionBlock", [&](AnyCallback done) { cloud->readUserPhone(done); }},
      {"busCardsBinding_verifyCaptchaWithPhone",
       [&](AnyCallback done) { cloud->fetchVerficationCode("13800000000", done); }},
      {"busCardsBinding_boundPhone", [&](AnyCallback done) { cloud->bindPhone("13800000000", "123456", done); }},
      {"busCard_busCompanyNoticeWithCompletionBlock", [&](AnyCallback done) { cloud->fetchNotice(done); }},
      {"busCard_busCompanyNoticeWithCityID", [&](AnyCallback done) { cloud->fetchNotice(city, done); }},
  });
}

TEST_F(FacadeRoadTest, EveryTamsaCloudOperation) {
  const auto cloud = pay->tamsaCloud();
  const auto city = PayCity::hefei();

  expectServerOperations({
      {"wallet_orderFeeWithCityID",
       [&](AnyCallback done) { cloud->queryRelativeCost(PayOrderType::activateCard, city, done); }},
      {"wallet_orderWithCityID", [&](AnyCallback done) { cloud->generateOrder("fee-1", city, done); }},
      {"wallet_orderListWithCityID", [&](AnyCallback done) { cloud->ordersList(city, done); }},
  });
  // The same list is built for either wallet cloud through the template, so both are held to the
  // same requests.
  expectServerOperations(sharedWalletOperations(cloud));

  // The card operations, each changing the band as the facade's secure-element service then sees.
  const auto param = std::make_shared<TamsaOperationParam>("token-1", city);
  // The steps build on each other: loadCap leaves one load file, issuecard makes the card appear,
  // recharge brings its balance to 1000, and the lock, unlock and delete steps come last because
  // they end with the card gone.
  expectCardOperation("loadCap", [&](auto cb) { cloud->loadCap(param, cb); });
  EXPECT_EQ(content->loadFiles().size(), 1u);
  expectCardOperation("issuecard", [&](auto cb) { cloud->issuecard(param, cb); });
  EXPECT_TRUE(hefeiListed());
  expectCardOperation("recharge", [&](auto cb) { cloud->recharge(param, cb); });
  EXPECT_EQ(pay->se()->cardBalance(city), 1000);
  expectLockUnlockAndDelete(cloud, param);
}

TEST_F(FacadeRoadTest, EveryHalcyCloudOperation) {
  const auto cloud = pay->halcyCloud();
  const auto city = PayCity::hefei();

  expectServerOperations({
      {"wallet_orderFeeWithCityID",
       [&](AnyCallback done) { cloud->queryRelativeCost(PayOrderType::recharge, city, done); }},
      {"wallet_orderWithCityID",
       [&](AnyCallback done) {
         cloud->generateOrder(PayOrderType::activateCard, city, PayChannel::wechat, 2000, done);
       }},
      {"wallet_orderListWithCityID",
       [&](AnyCallback done) {
         // One clock reading serves both ends, so the range spans exactly 24 * 30 = 720 hours.
         const auto now = localdate::now();
         cloud->ordersList(now - std::chrono::hours(24 * 30), now, OrderState::all, std::nullopt, done);
       }},
  });
  expectServerOperations(sharedWalletOperations(cloud));

  auto param = std::make_shared<HalcyOperationParam>(city);
  param->setOrderNum("order-0001");
  param->setPhone("13800000000");
  expectCardOperation("issueReCharge", [&](auto cb) { cloud->issueReCharge(param, cb); });
  EXPECT_EQ(pay->se()->cardBalance(city), 1000);
  expectCardOperation("recharge", [&](auto cb) { cloud->recharge(param, cb); });
  // The first 1000 came with issueReCharge; this separate recharge adds another 1000 to the same
  // card.
  EXPECT_EQ(pay->se()->cardBalance(city), 2000);
  expectLockUnlockAndDelete(cloud, param);
  // Runs after the deletion, so the card listed at the end must come from issuecard and not from
  // issueReCharge above.
  expectCardOperation("loadCap", [&](auto cb) { cloud->loadCap(param, cb); });
  expectCardOperation("issuecard", [&](auto cb) { cloud->issuecard(param, cb); });
  EXPECT_TRUE(hefeiListed());
}

TEST_F(FacadeRoadTest, EverySecureElementOperation) {
  const auto city = PayCity::hefei();
  auto param = std::make_shared<HalcyOperationParam>(city);
  param->setOrderNum("order-0001");
  param->setPhone("13800000000");
  // Puts the card on the band that the reads below depend on. Its balance of 1000 is then checked
  // in two ways, through cardBalance and through queryCardInfo.
  expectCardOperation("issueReCharge", [&](auto cb) { pay->halcyCloud()->issueReCharge(param, cb); });

  const auto se = pay->se();
  EXPECT_FALSE(se->getCplc().empty());
  const auto cards = se->queryCardListFromDevice();
  // Stops here on an empty list, because cards[0] would then read past its end.
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].city, city);
  // Switched on and then off, so isDefaultCard has to follow the setting; a constant answer would
  // fail one of the two checks.
  se->setDefault(true, city);
  EXPECT_TRUE(se->isDefaultCard(city));
  se->setDefault(false, city);
  EXPECT_FALSE(se->isDefaultCard(city));
  EXPECT_EQ(se->cardBalance(city), 1000);
  EXPECT_EQ(se->queryCardInfo(city).balance, 1000);
  // Only the absence of an exception is checked; the cast drops the returned list explicitly.
  EXPECT_NO_THROW((void)se->dealInfoListFromCard(city));
}

}  // namespace
}  // namespace queldapay
