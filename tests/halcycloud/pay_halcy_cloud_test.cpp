// The Halcy cloud's card operations, end to end against the simulated card-issuing server and band.
#include "queldapay/halcycloud/pay_halcy_cloud.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "queldapay/se/pay_se.h"
#include "support/callback_recorder.h"
#include "support/wallet_card_fixture.h"

namespace queldapay::testing {
namespace {

using sim::Delivery;

class PayHalcyCloudTest : public WalletCardTest {
 protected:
  // The defaults pass every argument check of the operations below, so tests that don't care about
  // the texts can call this bare. The operations share ownership of the object, and lockCard
  // writes into it, which lets a test read the instruction type back afterwards.
  static std::shared_ptr<HalcyOperationParam> param(std::string orderNum = "O-1", std::string phone = "13800000000") {
    auto p = std::make_shared<HalcyOperationParam>(PayCity::hefei());
    p->setOrderNum(std::move(orderNum));
    p->setPhone(std::move(phone));
    return p;
  }

  PayHalcyCloud cloud;
};

TEST_F(PayHalcyCloudTest, NewCloudHasEmptyTexts) {
  EXPECT_EQ(cloud.extendedInfo, "");
  EXPECT_EQ(cloud.deviceID, "");
}

TEST_F(PayHalcyCloudTest, EveryCardOperationChangesTheBand) {
  auto p = param();
  // This amount stays set for the whole test. issueReCharge brings the first 800, recharge adds
  // another to make 1600, and the plain issue at the end ignores it and starts at 0.
  service->setTopUpAmount(800);

  // Issue and top up in one go: the load file is brought along, the card arrives with its top-up.
  EXPECT_FALSE(finish([&](auto cb) { cloud.issueReCharge(p, cb); }).error().has_value());
  EXPECT_EQ(content->loadFiles().size(), 1u);
  EXPECT_TRUE(listed());
  EXPECT_EQ(PaySE().queryCardInfo(PayCity::hefei()).balance, 800);

  EXPECT_FALSE(finish([&](auto cb) { cloud.recharge(p, cb); }).error().has_value());
  EXPECT_EQ(PaySE().cardBalance(PayCity::hefei()), 1600);

  // The Halcy server reads the lock actions the other way round from Tamsa.
  EXPECT_FALSE(finish([&](auto cb) { cloud.lockCard(p, true, cb); }).error().has_value());
  // lockCard leaves its instruction type in the parameter object passed in. The same object serves
  // the next call, which overwrites the value, so it has to be read between the two.
  EXPECT_EQ(p->api_walletOrderRequestAPDUType(), QLServiceWalletInstructionType::lockCardA);
  // The top bit of the life cycle byte marks the lock. Only that bit is tested, so the lower seven
  // may hold any state.
  EXPECT_NE(card()->lifeCycle & 0x80, 0);
  EXPECT_FALSE(listed());
  EXPECT_FALSE(finish([&](auto cb) { cloud.lockCard(p, false, cb); }).error().has_value());
  EXPECT_EQ(p->api_walletOrderRequestAPDUType(), QLServiceWalletInstructionType::lockCardB);
  EXPECT_TRUE(listed());

  EXPECT_FALSE(finish([&](auto cb) { cloud.deleteCard(p, cb); }).error().has_value());
  EXPECT_FALSE(card().has_value());
  EXPECT_FALSE(listed());

  // Load alone, then issue: the load file is already there, so the issue installs from it.
  EXPECT_FALSE(finish([&](auto cb) { cloud.loadCap(p, cb); }).error().has_value());
  // One load file and not two: loading after the deletion leaves no second copy beside an earlier
  // one.
  EXPECT_EQ(content->loadFiles().size(), 1u);
  EXPECT_FALSE(finish([&](auto cb) { cloud.issuecard(p, cb); }).error().has_value());
  EXPECT_TRUE(listed());
  EXPECT_EQ(PaySE().cardBalance(PayCity::hefei()), 0);

  // Seven operations ran above and each started one script, so the list follows the calls:
  // issueReCharge gave 3, recharge 2, lock 4, unlock 5, delete 6, loadCap 0 and issuecard 1.
  // Adding or moving an operation above changes this list.
  std::vector<std::uint64_t> types;
  for (const auto& r : service->scriptRequests()) types.push_back(r.type);
  EXPECT_EQ(types, (std::vector<std::uint64_t>{3, 2, 4, 5, 6, 0, 1}));
  const auto first = service->scriptRequests().front();
  EXPECT_EQ(first.cloud, "halcy");
  EXPECT_EQ(first.cityID, PayCity::hefei().info().code);
  EXPECT_EQ(first.orderID, "O-1");
  // The phone travels as JSON text inside the request. Comparing parsed values keeps spacing out
  // of the check, while an extra key would still fail it.
  EXPECT_EQ(nlohmann::json::parse(first.extraInfo), (nlohmann::json{{"mob_num", "13800000000"}}));
}

TEST_F(PayHalcyCloudTest, CallbackRunsOnTheWorkQueueWhateverThreadTheServiceAnswersOn) {
  service->setDelivery(Delivery::late);
  // A delay of 1 ms keeps the test short and still makes the answers late, so the issue has to go
  // on from answers that arrive after their request was made.
  service->setLateDelay(std::chrono::milliseconds(1));
  EXPECT_FALSE(finish([&](auto cb) { cloud.issuecard(param(), cb); }).error().has_value());
  EXPECT_TRUE(listed());
}

TEST_F(PayHalcyCloudTest, ArgumentChecksInOrder) {
  struct Case {
    const char* name;
    // One signature for operations whose arguments differ: the lambda for lockCard fixes the extra
    // flag to false.
    std::function<void(PayHalcyCloud&, std::shared_ptr<HalcyOperationParam>, PayErrorCallback)> run;
    std::string orderNum;
    std::string phone;
    const char* refusal;  // none: the script starts
  };
  const auto recharge = [](auto& c, auto p, auto cb) { c.recharge(p, cb); };
  const auto loadCap = [](auto& c, auto p, auto cb) { c.loadCap(p, cb); };
  const auto issue = [](auto& c, auto p, auto cb) { c.issuecard(p, cb); };
  const auto issueReCharge = [](auto& c, auto p, auto cb) { c.issueReCharge(p, cb); };
  const auto lock = [](auto& c, auto p, auto cb) { c.lockCard(p, false, cb); };
  const auto remove = [](auto& c, auto p, auto cb) { c.deleteCard(p, cb); };
  // The row with both texts empty expects the order number message, which pins that check before
  // the one for the phone. recharge and loadCap need only the order number, and lockCard and
  // deleteCard need neither text.
  const Case cases[] = {
      {"recharge", recharge, "", "1", "Halcy充值，订单号不能为空"},
      {"recharge without phone", recharge, "O", "", nullptr},
      {"loadCap", loadCap, "", "1", "Halcy下载cap包，订单号不能为空"},
      {"loadCap without phone", loadCap, "O", "", nullptr},
      {"issuecard, both empty", issue, "", "", "Halcy开卡，订单号不能为空"},
      {"issuecard without phone", issue, "O", "", "Halcy开卡，手机号不能为空"},
      {"issueReCharge without order", issueReCharge, "", "1", "Halcy开卡充值，订单号不能为空"},
      {"issueReCharge without phone", issueReCharge, "O", "", "Halcy开卡充值，手机号不能为空"},
      {"lockCard", lock, "", "", nullptr},
      {"deleteCard", remove, "", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = param(c.orderNum, c.phone);
    // The service lives through the whole loop and its request list keeps growing, so each case
    // compares with the count just before its own call.
    const auto requestsBefore = service->scriptRequests().size();
    ErrorRecorder outcome;
    c.run(cloud, p, outcome.callback());
    if (c.refusal != nullptr) {
      // There is no wait here on purpose: a refusal has to reach the callback before the operation
      // returns, and on the calling thread.
      ASSERT_EQ(outcome.count(), 1u);
      EXPECT_EQ(outcome.thread(), std::this_thread::get_id());
      EXPECT_EQ(outcome.error()->kind(), PayError::Kind::paramError);
      EXPECT_EQ(outcome.error()->msg(), c.refusal);
      // Work still on its way gets time to show up, otherwise a script started despite the refusal
      // could be missed by the count.
      settle();
      EXPECT_EQ(service->scriptRequests().size(), requestsBefore);
    } else {
      // Only the end of the operation is awaited, not its success. The band is in whatever state
      // the earlier cases left, and the point is that exactly one script started.
      ASSERT_TRUE(outcome.wait());
      EXPECT_EQ(service->scriptRequests().size(), requestsBefore + 1);
    }
  }
}

}  // namespace
}  // namespace queldapay::testing
