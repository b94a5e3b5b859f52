#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/se/pay_se.h"
#include "sim/applets/hefei_applet.h"
#include "sim/applets/xi_an_applet.h"
#include "support/sim_fixture.h"

namespace queldapay {
namespace {

class PaySEConcurrencyTest : public testing::SimBandTest {};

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
  std::thread hefei([&] {
    startTogether();
    for (int i = 0; i < kRounds; ++i) {
      try {
        EXPECT_EQ(se.cardBalance(PayCity::hefei()), 5230);
      } catch (const PayError& e) {
        ADD_FAILURE() << e.what();
      }
    }
  });
  std::thread xian([&] {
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

}  // namespace
}  // namespace queldapay
