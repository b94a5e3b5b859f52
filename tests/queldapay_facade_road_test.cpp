// Every operation of every service, reached through the facade alone, against the simulated band and
// service object: each answers exactly once, and each server operation reaches the service object.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "queldapay/halcycloud/pay_halcy_cloud.h"
#include "queldapay/queldapay.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/sim_band.h"
#include "sim/sim_card_content.h"
#include "sim/sim_service.h"

namespace queldapay {
namespace {

constexpr const char* kRoadQueue = "facade.road";

// Counts the calls of any callback and lets the test wait for the first one.
class Calls {
 public:
  template <class... Args>
  [[nodiscard]] std::function<void(Args...)> callback() const {
    return [state = state_](Args...) {
      std::lock_guard lock(state->mutex);
      ++state->calls;
      state->done.notify_all();
    };
  }
  // The bound only guards against a hang: a passing test never reaches it.
  [[nodiscard]] bool wait() const {
    std::unique_lock lock(state_->mutex);
    return state_->done.wait_for(lock, std::chrono::seconds(20), [&] { return state_->calls > 0; });
  }
  [[nodiscard]] int count() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The error of a card operation, kept with its callback count.
class CardOperation {
 public:
  [[nodiscard]] PayErrorCallback callback() const {
    return [state = state_](std::optional<PayError> error) {
      std::lock_guard lock(state->mutex);
      ++state->calls;
      state->error = std::move(error);
      state->done.notify_all();
    };
  }
  [[nodiscard]] bool wait() const {
    std::unique_lock lock(state_->mutex);
    return state_->done.wait_for(lock, std::chrono::seconds(20), [&] { return state_->calls > 0; });
  }
  [[nodiscard]] int count() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
  }
  [[nodiscard]] std::optional<PayError> error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
    std::optional<PayError> error;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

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
    settle();
    pay.reset();
    PayTransmit::shared().setPayQueue(savedQueue_);
    PayTransmit::shared().setNfcService(savedService_);
    PayTransmit::shared().setBleDelegate(savedChannel_);
  }

  void settle() const {
    for (int i = 0; i < 4; ++i) {
      service->drain();
      queue.sync([] {});
    }
  }

  // Runs one server operation through the facade and expects it to answer once after sending
  // exactly the named request.
  void expectServerOperation(const std::string& request, const std::function<void(const Calls&)>& operation) {
    const auto before = service->requests(request).size();
    Calls calls;
    operation(calls);
    EXPECT_TRUE(calls.wait()) << request;
    settle();
    EXPECT_EQ(calls.count(), 1) << request;
    EXPECT_EQ(service->requests(request).size(), before + 1) << request;
  }

  // Runs one card operation through the facade and expects it to end once, without an error.
  static void expectCardOperation(const char* name, const std::function<void(PayErrorCallback)>& operation) {
    CardOperation outcome;
    operation(outcome.callback());
    ASSERT_TRUE(outcome.wait()) << name;
    EXPECT_EQ(outcome.count(), 1) << name;
    EXPECT_FALSE(outcome.error().has_value()) << name << ": " << (outcome.error() ? outcome.error()->what() : "");
  }

  [[nodiscard]] bool hefeiListed() const {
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
};

TEST_F(FacadeRoadTest, EveryServiceCloudOperation) {
  const auto cloud = pay->qlCloud();
  const auto city = PayCity::hefei();
  const std::vector<DealInfo> deals{DealInfo{localdate::now(), 200, DealType::localConsumption}};
  using Error = std::optional<PayError>;
  using Deals = std::optional<std::vector<DealInfo>>;

  expectServerOperation("busCardsBinding_bindWithDeviceID", [&](const Calls& c) {
    cloud->bindCard("device", "card-1", 1, city, c.callback<Error>());
  });
  expectServerOperation("busCardsBinding_unbindWithDeviceID", [&](const Calls& c) {
    cloud->unBindCard("device", "card-1", c.callback<Error>());
  });
  expectServerOperation("busCard_transactionRecordWithCityID", [&](const Calls& c) {
    cloud->dealInfoListFromNetwork(city, "card-1", std::nullopt, 5, c.callback<Deals, std::optional<PayDate>, Error>());
  });
  expectServerOperation("busCard_transactionRecordWithCityID", [&](const Calls& c) {
    cloud->dealInfoListFromNetwork(city, "card-1", std::nullopt, c.callback<Deals, std::optional<PayDate>, Error>());
  });
  expectServerOperation("busCard_uploadTransactionRecordWithCityID", [&](const Calls& c) {
    cloud->uploadDealList(city, "card-1", deals, c.callback<Error>());
  });
  expectServerOperation("busCardsBinding_retrieveWithCompletionBlock", [&](const Calls& c) {
    cloud->readUserPhone(c.callback<std::optional<std::string>, Error>());
  });
  expectServerOperation("busCardsBinding_verifyCaptchaWithPhone", [&](const Calls& c) {
    cloud->fetchVerficationCode("13800000000", c.callback<Error>());
  });
  expectServerOperation("busCardsBinding_boundPhone", [&](const Calls& c) {
    cloud->bindPhone("13800000000", "123456", c.callback<Error>());
  });
  expectServerOperation("busCard_busCompanyNoticeWithCompletionBlock", [&](const Calls& c) {
    cloud->fetchNotice(c.callback<std::vector<PayNotice>, Error>());
  });
  expectServerOperation("busCard_busCompanyNoticeWithCityID", [&](const Calls& c) {
    cloud->fetchNotice(city, c.callback<std::vector<PayNotice>, Error>());
  });
}

TEST_F(FacadeRoadTest, EveryTamsaCloudOperation) {
  const auto cloud = pay->tamsaCloud();
  const auto city = PayCity::hefei();
  using Error = std::optional<PayError>;

  expectServerOperation("wallet_orderFeeWithCityID", [&](const Calls& c) {
    cloud->queryRelativeCost(PayOrderType::activateCard, city, c.callback<std::optional<PayOrderFee>, Error>());
  });
  expectServerOperation("wallet_orderWithCityID", [&](const Calls& c) {
    cloud->generateOrder("fee-1", city, c.callback<std::optional<PayOrderResult>, Error>());
  });
  expectServerOperation("wallet_orderListWithCityID", [&](const Calls& c) {
    cloud->ordersList(city, c.callback<std::vector<PayOrderInfo>, Error>());
  });
  expectServerOperation("wallet_orderDetailWithOrderID", [&](const Calls& c) {
    cloud->orderInfo("order-0001", c.callback<std::optional<PayOrderInfo>, Error>());
  });
  expectServerOperation("wallet_refundWithOrderID", [&](const Calls& c) {
    cloud->requestRefund("order-0001", c.callback<Error>());
  });
  {
    Calls calls;  // not offered: answered without a request
    cloud->queryRecommondCardInfoList(Coordinate{31.8, 117.2}, calls.callback<std::optional<PayCityRecommendation>, Error>());
    EXPECT_TRUE(calls.wait());
  }
  expectServerOperation("busCard_cityWithDeviceID", [&](const Calls& c) {
    cloud->supportCityList("device", c.callback<std::optional<std::vector<PayCityCardInfo>>, Error>());
  });
  expectServerOperation("busCardsBinding_openedCitiesWithDeviceID", [&](const Calls& c) {
    cloud->openedCityList("device", c.callback<std::optional<std::vector<PayCityCardInfo>>, Error>());
  });
  expectServerOperation("wallet_protocolWithTamsaCardName", [&](const Calls& c) {
    cloud->fetchProtocol(city, c.callback<std::shared_ptr<PayServiceProtocol>, Error>());
  });
  expectServerOperation("wallet_confirmProtocolWithID", [&](const Calls& c) {
    cloud->configProtocol("agreement-1551", c.callback<Error>());
  });

  // The card operations, each changing the band as the facade's secure-element service then sees.
  const auto param = std::make_shared<TamsaOperationParam>("token-1", city);
  expectCardOperation("loadCap", [&](auto cb) { cloud->loadCap(param, cb); });
  EXPECT_EQ(content->loadFiles().size(), 1u);
  expectCardOperation("issuecard", [&](auto cb) { cloud->issuecard(param, cb); });
  EXPECT_TRUE(hefeiListed());
  expectCardOperation("recharge", [&](auto cb) { cloud->recharge(param, cb); });
  EXPECT_EQ(pay->se()->cardBalance(city), 1000);
  expectCardOperation("lock", [&](auto cb) { cloud->lockCard(param, true, cb); });
  EXPECT_FALSE(hefeiListed());
  expectCardOperation("unlock", [&](auto cb) { cloud->lockCard(param, false, cb); });
  EXPECT_TRUE(hefeiListed());
  expectCardOperation("deleteCard", [&](auto cb) { cloud->deleteCard(param, cb); });
  EXPECT_FALSE(hefeiListed());
}

TEST_F(FacadeRoadTest, EveryHalcyCloudOperation) {
  const auto cloud = pay->halcyCloud();
  const auto city = PayCity::hefei();
  using Error = std::optional<PayError>;

  expectServerOperation("wallet_orderFeeWithCityID", [&](const Calls& c) {
    cloud->queryRelativeCost(PayOrderType::recharge, city, c.callback<std::optional<PayOrderFee>, Error>());
  });
  expectServerOperation("wallet_orderWithCityID", [&](const Calls& c) {
    cloud->generateOrder(PayOrderType::activateCard, city, PayChannel::wechat, 2000,
                         c.callback<std::optional<PayOrderResult>, Error>());
  });
  expectServerOperation("wallet_orderListWithCityID", [&](const Calls& c) {
    const auto now = localdate::now();
    cloud->ordersList(now - std::chrono::hours(24 * 30), now, OrderState::all, std::nullopt,
                      c.callback<std::vector<PayOrderInfo>, Error>());
  });
  expectServerOperation("wallet_orderDetailWithOrderID", [&](const Calls& c) {
    cloud->orderInfo("order-0001", c.callback<std::optional<PayOrderInfo>, Error>());
  });
  expectServerOperation("wallet_refundWithOrderID", [&](const Calls& c) {
    cloud->requestRefund("order-0001", c.callback<Error>());
  });
  {
    Calls calls;
    cloud->queryRecommondCardInfoList(Coordinate{31.8, 117.2}, calls.callback<std::optional<PayCityRecommendation>, Error>());
    EXPECT_TRUE(calls.wait());
  }
  expectServerOperation("busCard_cityWithDeviceID", [&](const Calls& c) {
    cloud->supportCityList("device", c.callback<std::optional<std::vector<PayCityCardInfo>>, Error>());
  });
  expectServerOperation("busCardsBinding_openedCitiesWithDeviceID", [&](const Calls& c) {
    cloud->openedCityList("device", c.callback<std::optional<std::vector<PayCityCardInfo>>, Error>());
  });
  expectServerOperation("wallet_protocolWithTamsaCardName", [&](const Calls& c) {
    cloud->fetchProtocol(city, c.callback<std::shared_ptr<PayServiceProtocol>, Error>());
  });
  expectServerOperation("wallet_confirmProtocolWithID", [&](const Calls& c) {
    cloud->configProtocol("agreement-1551", c.callback<Error>());
  });

  auto param = std::make_shared<HalcyOperationParam>(city);
  param->setOrderNum("order-0001");
  param->setPhone("13800000000");
  expectCardOperation("issueReCharge", [&](auto cb) { cloud->issueReCharge(param, cb); });
  EXPECT_EQ(pay->se()->cardBalance(city), 1000);
  expectCardOperation("recharge", [&](auto cb) { cloud->recharge(param, cb); });
  EXPECT_EQ(pay->se()->cardBalance(city), 2000);
  expectCardOperation("lock", [&](auto cb) { cloud->lockCard(param, true, cb); });
  EXPECT_FALSE(hefeiListed());
  expectCardOperation("unlock", [&](auto cb) { cloud->lockCard(param, false, cb); });
  EXPECT_TRUE(hefeiListed());
  expectCardOperation("deleteCard", [&](auto cb) { cloud->deleteCard(param, cb); });
  EXPECT_FALSE(hefeiListed());
  expectCardOperation("loadCap", [&](auto cb) { cloud->loadCap(param, cb); });
  expectCardOperation("issuecard", [&](auto cb) { cloud->issuecard(param, cb); });
  EXPECT_TRUE(hefeiListed());
}

TEST_F(FacadeRoadTest, EverySecureElementOperation) {
  const auto city = PayCity::hefei();
  auto param = std::make_shared<HalcyOperationParam>(city);
  param->setOrderNum("order-0001");
  param->setPhone("13800000000");
  expectCardOperation("issueReCharge", [&](auto cb) { pay->halcyCloud()->issueReCharge(param, cb); });

  const auto se = pay->se();
  EXPECT_FALSE(se->getCplc().empty());
  const auto cards = se->queryCardListFromDevice();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].city, city);
  se->setDefault(true, city);
  EXPECT_TRUE(se->isDefaultCard(city));
  se->setDefault(false, city);
  EXPECT_FALSE(se->isDefaultCard(city));
  EXPECT_EQ(se->cardBalance(city), 1000);
  EXPECT_EQ(se->queryCardInfo(city).balance, 1000);
  EXPECT_NO_THROW((void)se->dealInfoListFromCard(city));
}

}  // namespace
}  // namespace queldapay
