#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "queldapay/bridge/pay_transmit.h"
#include "queldapay/platform/dispatch_queue.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/se/pay_se.h"
#include "sim/applets/hefei_applet.h"
#include "sim/sim_band.h"
#include "support/fresh_process.h"
#include "support/patience.h"

namespace queldapay {
namespace {

// Registered before the reads build any static, so exit() runs it once those statics' destructors
// have run: a slow exit, during which the workers go on reading.
void slowExit() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// Pool workers read cards in a loop, between them selecting the issuer domain, the contactless
// registry and a transit applet; once each has read a few times, the process exits under them.
[[noreturn]] void exitWhileWorkersRead() {
  testing::endThisProcessWhenOverdue("the process never finished its reads and its exit\n");
  std::atexit(slowExit);

  // exit() never comes back to this frame: these locals are never destroyed, so the band and the
  // counters outlive every worker.
  const auto band = std::make_shared<sim::SimBand>();
  band->installApplet(sim::hefeiApplet());
  PayTransmit::shared().setBleDelegate(band);

  const std::array<std::function<void(PaySE&)>, 3> readers{
      [](PaySE& se) { (void)se.getCplc(); },
      [](PaySE& se) { (void)se.queryCardListFromDevice(); },
      [](PaySE& se) { (void)se.cardBalance(PayCity::hefei()); },
  };
  constexpr int kWorkers = 6;
  const auto reads = std::make_shared<std::array<std::atomic<int>, kWorkers>>();
  for (int i = 0; i < kWorkers; ++i) {
    DispatchQueue::global().async([read = readers[i % readers.size()], reads, i] {
      PaySE se;
      for (;;) {
        try {
          read(se);
        } catch (const PayError& e) {
          std::fprintf(stderr, "worker %d: %s\n", i, e.what());
          std::_Exit(2);
        }
        ++(*reads)[i];
      }
    });
  }

  const auto allRead = [&] {
    for (const auto& count : *reads) {
      if (count.load() < 3) return false;
    }
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + testing::patience();
  while (!allRead()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fputs("the workers never read a card\n", stderr);
      std::_Exit(3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::exit(0);
}

// A host may call exit() while its card reads still run on the pool: whatever those reads reach
// (AIDs, texts, the channel's lock, the bridge) must outlive the static destructors. Under ASan a
// destroyed one is a report and a failed exit.
TEST(ExitWhileCardsAreRead, ReadsOnPoolWorkersOutliveStaticDestruction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitWhileWorkersRead(), ::testing::ExitedWithCode(0), ::testing::IsEmpty());
}

}  // namespace
}  // namespace queldapay
