// The Tamsa cloud's card operations, end to end: the simulated card-issuing server hands out each
// script and the simulated band carries it out.
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "queldapay/se/pay_se.h"
#include "sim/applets/hefei_applet.h"
#include "support/callback_recorder.h"
#include "support/wallet_card_fixture.h"

namespace queldapay::testing {
namespace {

using sim::Delivery;
using sim::SimCardContent;

class PayTamsaCloudTest : public WalletCardTest {
 protected:
  std::shared_ptr<TamsaOperationParam> param(std::string token = "token-1") const {
    return std::make_shared<TamsaOperationParam>(std::move(token), PayCity::hefei());
  }

  PayTamsaCloud cloud;
};

TEST_F(PayTamsaCloudTest, EveryCardOperationChangesTheBand) {
  const auto hefeiAid = PayCity::hefei().info().aid;
  auto p = param();

  // Load: the load file appears, no card yet.
  EXPECT_FALSE(finish([&](auto cb) { cloud.loadCap(p, cb); }).error().has_value());
  EXPECT_EQ(content->loadFiles(), std::vector<Bytes>{SimCardContent::loadFileAid(hefeiAid)});
  EXPECT_FALSE(card().has_value());

  // Issue: installed and personalised; the list and the reader see the new card, empty.
  EXPECT_FALSE(finish([&](auto cb) { cloud.issuecard(p, cb); }).error().has_value());
  ASSERT_TRUE(card().has_value());
  EXPECT_TRUE(listed());
  EXPECT_EQ(PaySE().queryCardInfo(PayCity::hefei()).number, "31000123");
  EXPECT_EQ(PaySE().cardBalance(PayCity::hefei()), 0);

  // Top-up in two steps, the second built from what the first uploaded.
  service->setTopUpAmount(1500);
  EXPECT_FALSE(finish([&](auto cb) { cloud.recharge(p, cb); }).error().has_value());
  EXPECT_EQ(PaySE().cardBalance(PayCity::hefei()), 1500);
  const auto up = service->uploads();
  ASSERT_GE(up.size(), 2u);
  const auto init = (*up[up.size() - 2].commands).back();
  const Bytes initReply = *hex::decode(*init.result);
  const auto credit = (*up.back().commands).back();
  const Bytes mac = SimCardContent::mac2(ByteView(initReply).subspan(8, 4),
                                         static_cast<std::uint16_t>(initReply[4] << 8 | initReply[5]), 1500);
  EXPECT_EQ(credit.command->substr(0, 10), "805200000B");
  EXPECT_EQ(credit.command->substr(credit.command->size() - 8), hex::encodeUpper(mac));
  EXPECT_FALSE(finish([&](auto cb) { cloud.recharge(p, cb); }).error().has_value());
  EXPECT_EQ(PaySE().cardBalance(PayCity::hefei()), 3000);

  // Lock: the registry state changes and the card leaves the list; unlock brings it back.
  EXPECT_FALSE(finish([&](auto cb) { cloud.lockCard(p, true, cb); }).error().has_value());
  EXPECT_EQ(p->api_walletOrderRequestAPDUType(), QLServiceWalletInstructionType::lockCardB);
  EXPECT_NE(card()->lifeCycle & 0x80, 0);
  EXPECT_FALSE(listed());
  EXPECT_THROW((void)PaySE().cardBalance(PayCity::hefei()), PayError);
  EXPECT_FALSE(finish([&](auto cb) { cloud.lockCard(p, false, cb); }).error().has_value());
  EXPECT_EQ(p->api_walletOrderRequestAPDUType(), QLServiceWalletInstructionType::lockCardA);
  EXPECT_EQ(card()->lifeCycle, 0x07);
  EXPECT_TRUE(listed());
  EXPECT_EQ(PaySE().cardBalance(PayCity::hefei()), 3000);

  // Delete: gone from the band and the list.
  EXPECT_FALSE(finish([&](auto cb) { cloud.deleteCard(p, cb); }).error().has_value());
  EXPECT_EQ(p->api_walletOrderRequestAPDUType(), QLServiceWalletInstructionType::deleteCard);
  EXPECT_FALSE(card().has_value());
  EXPECT_FALSE(listed());

  // The server heard each action by its code, with the Tamsa request fields.
  std::vector<std::uint64_t> types;
  for (const auto& r : service->scriptRequests()) types.push_back(r.type);
  EXPECT_EQ(types, (std::vector<std::uint64_t>{0, 1, 2, 2, 5, 4, 6}));
  const auto first = service->scriptRequests().front();
  EXPECT_EQ(first.orderToken, "token-1");
  EXPECT_EQ(first.fetchMode, "SYNC");
  EXPECT_EQ(first.cloud, "tamsa");
}

TEST_F(PayTamsaCloudTest, RefusedScriptReachesTheCallbackOnTheWorkQueue) {
  // No card to top up: the first step fails its check and the server ends the script.
  const auto outcome = finish([&](auto cb) { cloud.recharge(param(), cb); });
  ASSERT_TRUE(outcome.error().has_value());
  EXPECT_EQ(wrapped(*outcome.error()).userInfo.at("code"), "2001");
}

TEST_F(PayTamsaCloudTest, CallbackRunsOnTheWorkQueueWhateverThreadTheServiceAnswersOn) {
  service->setDelivery(Delivery::otherThread);
  const auto outcome = finish([&](auto cb) { cloud.issuecard(param(), cb); });
  EXPECT_FALSE(outcome.error().has_value());
  EXPECT_TRUE(listed());

  band->refuseOpen(true, PlatformError{"host", 1, {}});
  const auto refused = finish([&](auto cb) { cloud.deleteCard(param(), cb); });
  EXPECT_EQ(refused.error()->kind(), PayError::Kind::unlikey);
}

TEST_F(PayTamsaCloudTest, EmptyTokenIsRefusedAtOnceWhereTheOperationNeedsOne) {
  struct Case {
    const char* name;
    std::function<void(PayTamsaCloud&, std::shared_ptr<TamsaOperationParam>, PayErrorCallback)> run;
    const char* refusal;  // none: the script starts
  };
  const Case cases[] = {
      {"recharge", [](auto& c, auto p, auto cb) { c.recharge(p, cb); }, "Tamsa充值，token不能为空"},
      {"loadCap", [](auto& c, auto p, auto cb) { c.loadCap(p, cb); }, "Tamsa下载cap包，token不能为空"},
      {"issuecard", [](auto& c, auto p, auto cb) { c.issuecard(p, cb); }, "Tamsa开卡，token不能为空"},
      {"deleteCard", [](auto& c, auto p, auto cb) { c.deleteCard(p, cb); }, nullptr},
      {"lockCard", [](auto& c, auto p, auto cb) { c.lockCard(p, true, cb); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = param("");
    const auto requestsBefore = service->scriptRequests().size();
    ErrorRecorder outcome;
    c.run(cloud, p, outcome.callback());
    if (c.refusal != nullptr) {
      ASSERT_EQ(outcome.count(), 1u);  // before the call returned
      EXPECT_EQ(outcome.thread(), std::this_thread::get_id());
      EXPECT_EQ(outcome.error()->kind(), PayError::Kind::paramError);
      EXPECT_EQ(outcome.error()->msg(), c.refusal);
      settle();
      EXPECT_EQ(service->scriptRequests().size(), requestsBefore);
      EXPECT_EQ(p->api_walletOrderRequestAPDUType(), QLServiceWalletInstructionType::recharge);
    } else {
      ASSERT_TRUE(outcome.wait());
      EXPECT_EQ(service->scriptRequests().size(), requestsBefore + 1);
    }
  }
  // A token of one blank is a token.
  ErrorRecorder blank;
  cloud.loadCap(param(" "), blank.callback());
  ASSERT_TRUE(blank.wait());
  EXPECT_FALSE(blank.error().has_value());
}

TEST_F(PayTamsaCloudTest, MissingParameterObjectIsRefused) {
  ErrorRecorder outcome;
  cloud.deleteCard(nullptr, outcome.callback());
  ASSERT_EQ(outcome.count(), 1u);
  EXPECT_EQ(outcome.error()->kind(), PayError::Kind::paramError);
}

}  // namespace
}  // namespace queldapay::testing
