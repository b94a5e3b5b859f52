// Card scripts running at the same time on a concurrent work queue: each step's commands reach the
// band together, never interleaved with another script's, and every callback comes once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "queldapay/halcycloud/pay_halcy_cloud.h"
#include "queldapay/se/pay_se.h"
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"
#include "sim/applets/hefei_applet.h"
#include "sim/applets/xi_an_applet.h"
#include "support/bounded.h"
#include "support/callback_recorder.h"
#include "support/patience.h"
#include "support/scoped_thread.h"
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

  PayHalcyCloud halcy;
};

TEST_F(ScriptRunnerConcurrencyTest, StepsOfParallelScriptsDoNotInterleave) {
  PayTamsaCloud tamsa;
  const auto issue = issueHefeiCard(halcy);
  band->clearLog();

  constexpr int kScripts = 8;
  std::vector<ErrorRecorder> outcomes(kScripts);
  for (int i = 0; i < kScripts; ++i) {
    if (i % 2 == 0) {
      tamsa.recharge(std::make_shared<TamsaOperationParam>("t", PayCity::hefei()), outcomes[i].callback());
    } else {
      halcy.recharge(issue, outcomes[i].callback());
    }
  }
  for (const auto& o : outcomes) ASSERT_TRUE(o.wait());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(drained(service));
  for (const auto& o : outcomes) {
    EXPECT_EQ(o.count(), 1u);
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

// A top-up's load session runs from its first step (INITIALIZE FOR LOAD) to its second (CREDIT FOR
// LOAD), across the server's round trip: a card that is selected or opened again in between forgets
// it. A read that comes while the script waits for its server waits for the whole script.
TEST_F(ScriptRunnerConcurrencyTest, AReadThatComesBetweenATopUpsStepsWaitsForTheWholeScript) {
  const auto card = issueHefeiCard(halcy);
  band->installApplet(sim::xiAnApplet());
  // The server takes its time over the first step's results: the gap a read could fall into.
  service->setDelivery("wallet_APDUWithResult", sim::Delivery::late);
  service->setLateDelay(std::chrono::milliseconds(100));

  struct Case {
    const char* name;
    PayCity city;
    std::int64_t credited;  // to the card read
  };
  const Case cases[] = {{"the same card", PayCity::hefei(), 1000}, {"another card", PayCity::xian(), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = PaySE().cardBalance(c.city);
    band->clearLog();
    ErrorRecorder toppedUp;
    halcy.recharge(card, toppedUp.callback());
    const auto loadStarted = [&] {
      for (const auto& command : band->commands()) {
        if (command.size() > 1 && command[0] == 0x80 && command[1] == 0x50) return true;
      }
      return false;
    };
    ASSERT_TRUE(eventually(loadStarted)) << "the top-up never reached INITIALIZE FOR LOAD";
    std::int64_t balance = -1;
    ScopedThread reader([&] {
      try {
        balance = PaySE().cardBalance(c.city);
      } catch (const PayError& e) {
        ADD_FAILURE() << "read: " << e.what();
      }
    });
    const bool called = toppedUp.wait();
    reader.join();
    ASSERT_TRUE(called);
    EXPECT_FALSE(toppedUp.error().has_value()) << toppedUp.error()->what();
    EXPECT_EQ(balance, before + c.credited);

    // The script's commands come first and together (SELECT, INITIALIZE FOR LOAD; CREDIT FOR LOAD),
    // the read's after them.
    const auto log = band->commands();
    ASSERT_GT(log.size(), 3u);
    EXPECT_EQ(log[0][1], 0xA4);
    EXPECT_EQ(log[1][1], 0x50);
    EXPECT_EQ(log[2][1], 0x52) << "another dialogue between the top-up's steps";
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
  ScopedThread reader([&] {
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
  const auto deadline = std::chrono::steady_clock::now() + patience();
  while (!readsDone.load()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the reads never ended, beside " << scripts << " scripts";
      break;
    }
    service->queueScriptAnswers({{sim::WalletReply{}, end}});
    ErrorRecorder outcome;
    detail::PayTamsaOperation::make(std::make_shared<TamsaOperationParam>("t", PayCity::hefei()))
        ->start(outcome.callback(), PayTransmit::shared().payQueue());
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
