#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "city/card_id_request.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/se/pay_se.h"
#include "sim/applets/beijin_applet.h"
#include "sim/applets/hefei_applet.h"
#include "sim/applets/jingjinji_applet.h"
#include "sim/applets/xi_an_applet.h"
#include "support/patience.h"
#include "support/scoped_thread.h"
#include "support/sim_fixture.h"

namespace queldapay {
namespace {

class PaySEConcurrencyTest : public testing::SimBandTest {
 protected:
  void TearDown() override {
    detail::CardIDRequest::setTimeout(detail::CardIDRequest::defaultTimeout);
    SimBandTest::TearDown();
  }
};

// Two threads read two cards at once. Were their commands interleaved, one thread's SELECT would
// land between the other's commands and it would read the wrong card; the log shows whole dialogues.
TEST_F(PaySEConcurrencyTest, TwoCardOperationsNeverInterleave) {
  band->installApplet(sim::hefeiApplet());
  band->installApplet(sim::xiAnApplet());
  // A slow band gives the other thread every chance to slip in between two commands.
  band->addCommandHandler([](ByteView, sim::SimBand&) -> std::optional<Bytes> {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    return std::nullopt;
  });

  constexpr int kRounds = 50;
  PaySE se;
  std::atomic<int> ready{0};
  const auto startTogether = [&] {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
  };
  testing::ScopedThread hefei([&] {
    startTogether();
    for (int i = 0; i < kRounds; ++i) {
      try {
        EXPECT_EQ(se.cardBalance(PayCity::hefei()), 5230);
      } catch (const PayError& e) {
        ADD_FAILURE() << e.what();
      }
    }
  });
  testing::ScopedThread xian([&] {
    startTogether();
    for (int i = 0; i < kRounds; ++i) {
      try {
        EXPECT_EQ(se.queryCardInfo(PayCity::xian()).number, "710012345678)");
      } catch (const PayError& e) {
        ADD_FAILURE() << e.what();
      }
    }
  });
  hefei.join();
  xian.join();

  const std::vector<std::string> hefeiDialogue{"00a4040010a0000000032300869807010000000000", "00a40000023f01",
                                               "805c000204"};
  const std::vector<std::string> xianDialogue{"00a4040010a0000000037100869807010000000000", "00a40000023f01",
                                              "00b0950000", "805c000204"};
  const auto sent = sentHex();
  ASSERT_EQ(sent.size(), kRounds * (hefeiDialogue.size() + xianDialogue.size()));
  for (std::size_t at = 0; at < sent.size();) {
    const auto& dialogue = sent[at] == hefeiDialogue[0] ? hefeiDialogue : xianDialogue;
    ASSERT_LE(at + dialogue.size(), sent.size());
    for (const auto& command : dialogue) ASSERT_EQ(sent[at++], command) << "at command " << at;
  }
}

// A service object whose card-number answers the test gives by hand, whenever it likes: a server as
// late as a test needs, without a clock.
class HeldCardIDs : public virtual QLServiceCardIDAPI {
 public:
  std::shared_ptr<QLServiceRequest> wallet_cardIDWithCityID(const std::string& /*cityID*/, const std::string& /*aid*/,
                                                            const std::string& /*cardNumber*/,
                                                            CardIDCompletion completion) override {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(completion));
    asked_.notify_all();
    return nullptr;
  }

  // The bound only guards against a hang: a passing test never reaches it.
  bool waitForRequest() {
    std::unique_lock lock(mutex_);
    return asked_.wait_for(lock, testing::patience(), [&] { return !pending_.empty(); });
  }

  void answer(const std::string& cardID) {
    CardIDCompletion completion;
    {
      std::lock_guard lock(mutex_);
      completion = std::move(pending_.front());
      pending_.pop_front();
    }
    completion("0000", "success", cardID);
  }

 private:
  std::mutex mutex_;
  std::condition_variable asked_;
  std::deque<CardIDCompletion> pending_;
};

class HeldService final : public QLServiceAPI,
                          public HeldCardIDs,
                          public sim::SimBusCardService,
                          public sim::SimWalletService,
                          public sim::SimWalletCityService {};

// While a reader waits for its server, another thread's card operation gets the channel; the
// waiting reader's own commands were all sent before, in one piece.
TEST_F(PaySEConcurrencyTest, AReaderWaitingForItsServerLeavesTheChannelToOthers) {
  struct Case {
    PayCity city;
    sim::SimApplet applet;
    std::vector<std::string> dialogue;
  };
  const Case cases[] = {
      {PayCity::beijin(), sim::beijinApplet(),
       {"00a40400089156000014010001", "00a40000023f00", "00b0841808", "00b0840008", "00b0850504", "00a40000021001",
        "805c000204"}},
      {PayCity::jingjinji(), sim::jingjinjiApplet(),
       {"00a4040010a00000063201010510009156000014a1", "00a4000002adfa", "00b0950000", "805c020204", "805c030204"}},
  };
  const std::vector<std::string> hefeiDialogue{"00a4040010a0000000032300869807010000000000", "00a40000023f01",
                                               "805c000204"};
  detail::CardIDRequest::setTimeout(testing::patienceSeconds());  // only a hang would reach it
  band->installApplet(sim::hefeiApplet());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.city.info().name);
    band->installApplet(c.applet);
    auto server = std::make_shared<HeldService>();
    PayTransmit::shared().setNfcService(server);
    band->clearLog();

    PaySE se;
    PayCardInfo info;
    testing::ScopedThread reader([&] {
      try {
        info = se.queryCardInfo(c.city);
      } catch (const PayError& e) {
        ADD_FAILURE() << e.what();
      }
    });
    ASSERT_TRUE(server->waitForRequest());
    EXPECT_EQ(se.cardBalance(PayCity::hefei()), 5230);  // never returned before the answer, once
    server->answer("ID-1");
    reader.join();

    EXPECT_EQ(info.number, "ID-1");
    auto expected = c.dialogue;
    expected.insert(expected.end(), hefeiDialogue.begin(), hefeiDialogue.end());
    EXPECT_EQ(sentHex(), expected);
  }
}

}  // namespace
}  // namespace queldapay
