// Card scripts running at the same time on a concurrent work queue: each step's commands reach the
// band together, never interleaved with another script's, and every callback comes once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "queldapay/halcycloud/pay_halcy_cloud.h"
#include "queldapay/se/pay_se.h"
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"
#include "sim/applets/hefei_applet.h"
#include "tamsacloud/pay_tamsa_operation.h"
#include "wallet/wallet_fixture.h"

namespace queldapay::testing {
namespace {

class ScriptRunnerConcurrencyTest : public WalletTest {
 protected:
  void SetUp() override {
    WalletTest::SetUp();
    PayTransmit::shared().setPayQueue(DispatchQueue::concurrent("wallet.concurrent"));
    service->setDelivery(sim::Delivery::otherThread);
  }
};

TEST_F(ScriptRunnerConcurrencyTest, StepsOfParallelScriptsDoNotInterleave) {
  PayTamsaCloud tamsa;
  PayHalcyCloud halcy;
  auto issue = std::make_shared<HalcyOperationParam>(PayCity::hefei());
  issue->setOrderNum("O");
  issue->setPhone("1");
  Outcome issued;
  halcy.issuecard(issue, issued.callback());
  ASSERT_TRUE(issued.wait());
  ASSERT_FALSE(issued.error().has_value());
  band->clearLog();

  constexpr int kScripts = 8;
  std::vector<Outcome> outcomes(kScripts);
  for (int i = 0; i < kScripts; ++i) {
    if (i % 2 == 0) {
      tamsa.recharge(std::make_shared<TamsaOperationParam>("t", PayCity::hefei()), outcomes[i].callback());
    } else {
      halcy.recharge(issue, outcomes[i].callback());
    }
  }
  for (const auto& o : outcomes) ASSERT_TRUE(o.wait());
  for (int i = 0; i < 4; ++i) service->drain();
  for (const auto& o : outcomes) {
    EXPECT_EQ(o.calls(), 1);
    EXPECT_EQ(o.label(), "wallet.concurrent");
  }

  // Every top-up's first step is SELECT then INITIALIZE FOR LOAD: the two always stand together.
  const auto log = band->commands();
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].size() > 2 && log[i][0] == 0x80 && log[i][1] == 0x50) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(log[i - 1][1], 0xA4) << "INITIALIZE FOR LOAD at " << i << " not right after its SELECT";
    }
  }
}

// On the band an opening resets the selection: one that lands between a read's commands makes the
// read fail. Scripts that end at their first answer do nothing but open, as fast as they can.
TEST_F(ScriptRunnerConcurrencyTest, AScriptsOpeningNeverBreaksAConcurrentRead) {
  band->installApplet(sim::hefeiApplet());
  band->addCommandHandler([](ByteView, sim::SimBand&) -> std::optional<Bytes> {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    return std::nullopt;
  });
  service->setDelivery(sim::Delivery::inlineCall);
  auto end = std::make_shared<sim::SimAPDUStep>();
  end->nextStep = "EOF";

  std::atomic<bool> readsDone{false};
  std::thread reader([&] {
    PaySE se;
    for (int i = 0; i < 200; ++i) {
      try {
        EXPECT_EQ(se.cardBalance(PayCity::hefei()), 5230);
      } catch (const PayError& e) {
        ADD_FAILURE() << "read " << i << ": " << e.what();
      }
    }
    readsDone = true;
  });
  int scripts = 0;
  while (!readsDone.load()) {
    service->queueScriptAnswers({{sim::WalletReply{}, end}});
    Outcome outcome;
    detail::PayTamsaOperation::make(std::make_shared<TamsaOperationParam>("t", PayCity::hefei()))
        ->start(outcome.callback());
    if (!outcome.wait()) {
      ADD_FAILURE() << "a script never ended";
      break;
    }
    EXPECT_FALSE(outcome.error().has_value());
    ++scripts;
  }
  reader.join();
  EXPECT_GT(scripts, 0);
}

}  // namespace
}  // namespace queldapay::testing
