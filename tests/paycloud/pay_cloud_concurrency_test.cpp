#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "queldapay/paycloud/pay_cloud.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/sim_service.h"
#include "support/bounded.h"
#include "support/callback_recorder.h"
#include "support/scoped_thread.h"

namespace queldapay {
namespace {

// The bridge's queue and service object come back however the test ends.
class PayCloudConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    service->setDelivery(sim::Delivery::twice);
    PayTransmit::shared().setPayQueue(DispatchQueue::concurrent("paycloud.concurrent"));
    PayTransmit::shared().setNfcService(service);
  }
  void TearDown() override {
    PayTransmit::shared().setPayQueue(DispatchQueue::global());
    PayTransmit::shared().setNfcService(QLServiceAPI::defaultService());
  }

  std::shared_ptr<sim::SimService> service = std::make_shared<sim::SimService>();
};

// Many operations from several threads, on a concurrent queue, each answered twice from the
// service's own threads: every callback runs exactly once. Each answer starts a thread of the simulated
// service, which ThreadSanitizer makes costly: ten rounds of the four operations on each of four
// threads keep every pairing of threads and operations at a fraction of the cost.
TEST_F(PayCloudConcurrency, EveryCallbackRunsOnceUnderConcurrentDoubleAnswers) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  constexpr std::size_t kExpected = kThreads * kRounds * 4;
  // Its state is the callbacks' own: a late one outlives a test that gave up waiting for it.
  const testing::Recorder<> calls;
  {
    auto cloud = std::make_shared<PayCloud>();
    std::vector<testing::ScopedThread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([cloud, count = calls.callback()] {
        for (int i = 0; i < kRounds; ++i) {
          cloud->bindCard("d", "c", i, PayCity::hefei(), [count](auto) { count(); });
          cloud->fetchNotice([count](auto, auto) { count(); });
          cloud->readUserPhone([count](auto, auto) { count(); });
          cloud->dealInfoListFromNetwork(PayCity::wuhan(), "c", std::nullopt, [count](auto, auto, auto) { count(); });
        }
      });
    }
  }
  ASSERT_TRUE(calls.wait(kExpected)) << calls.count() << " of " << kExpected << " callbacks came";
  ASSERT_TRUE(testing::drained(service));  // every second answer has come and gone
  EXPECT_EQ(calls.count(), kExpected);
}

}  // namespace
}  // namespace queldapay
