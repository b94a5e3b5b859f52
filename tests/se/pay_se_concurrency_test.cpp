#include <gtest/gtest.h>

#include <thread>

#include "queldapay/platform/hex.h"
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
  // Give the other thread every chance to slip in between two commands.
  band->addCommandHandler([](ByteView, sim::SimBand&) -> std::optional<Bytes> {
    std::this_thread::yield();
    return std::nullopt;
  });

  constexpr int kRounds = 100;
  PaySE se;
  std::thread hefei([&] {
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(se.cardBalance(PayCity::hefei()), 5230);
  });
  std::thread xian([&] {
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(se.queryCardInfo(PayCity::xian()).number, "710012345678)");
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
