/*
 * Drives one simulated band from five threads at once, four sending commands and one changing an
 * applet, reading the log and opening the channel, then checks that the counts add up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "queldapay/platform/hex.h"
#include "sim/sim_band.h"
#include "support/scoped_thread.h"

namespace queldapay::sim {
namespace {

// Tests on several threads share one band: commands, content changes and log reads must never race.
TEST(SimBandConcurrency, CommandsContentChangesAndLogReadsDoNotRace) {
  SimBand band;
  SimApplet applet;
  applet.aid = hex::literal("A0000000032300869807010000000000");
  applet.root.purses[0x00] = 1;
  band.installApplet(applet);

  constexpr int kSenders = 4;
  constexpr int kRounds = 200;
  std::vector<testing::ScopedThread> threads;
  for (int t = 0; t < kSenders; ++t) {
    threads.emplace_back([&] {
      const Bytes select = hex::literal("00A4040010A0000000032300869807010000000000");
      const Bytes balance = hex::literal("805C000204");
      for (int i = 0; i < kRounds / 2; ++i) {
        std::optional<PlatformError> error;
        EXPECT_TRUE(band.transmit(select, error));
        const auto reply = band.transmit(balance, error);
        ASSERT_TRUE(reply);
        // An open on the other thread may reset the selection between the SELECT and this command,
        // so the reply may be a bare status word of two bytes.
        EXPECT_GE(reply->size(), 2u);
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      band.updateApplet(applet.aid, [i](SimApplet& a) { a.root.purses[0x00] = static_cast<std::uint32_t>(i); });
      (void)band.applet(applet.aid);
      (void)band.log();
      std::optional<PlatformError> error;
      (void)band.openNFCChannelAndReturnError(error);
    }
  });
  for (auto& thread : threads) thread.join();

  // Each sender sends two commands in each of its 100 rounds, so 4 * 200 = 800 entries are due;
  // the 200 opens add none.
  EXPECT_EQ(band.log().size(), static_cast<std::size_t>(kSenders * kRounds));
  EXPECT_EQ(band.opens(), kRounds);
}

}  // namespace
}  // namespace queldapay::sim
