#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "queldapay/paycloud/pay_cloud.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/sim_service.h"

namespace queldapay {
namespace {

// Many operations from several threads, on a concurrent queue, each answered twice from the
// service's own threads: every callback runs exactly once.
TEST(PayCloudConcurrency, EveryCallbackRunsOnceUnderConcurrentDoubleAnswers) {
  auto service = std::make_shared<sim::SimService>();
  service->setDelivery(sim::Delivery::twice);
  PayTransmit::shared().setPayQueue(DispatchQueue::concurrent("paycloud.concurrent"));
  PayTransmit::shared().setNfcService(service);

  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  constexpr int kExpected = kThreads * kRounds * 4;
  std::mutex mutex;
  std::condition_variable done;
  int calls = 0;
  auto count = [&] {
    std::lock_guard lock(mutex);
    ++calls;
    done.notify_all();
  };
  {
    auto cloud = std::make_shared<PayCloud>();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, cloud] {
        for (int i = 0; i < kRounds; ++i) {
          cloud->bindCard("d", "c", i, PayCity::hefei(), [&](auto) { count(); });
          cloud->fetchNotice([&](auto, auto) { count(); });
          cloud->readUserPhone([&](auto, auto) { count(); });
          cloud->dealInfoListFromNetwork(PayCity::wuhan(), "c", std::nullopt, [&](auto, auto, auto) { count(); });
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return calls >= kExpected; }));
  }
  service->drain();  // every second answer has come and gone
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, kExpected);
  }
  PayTransmit::shared().setPayQueue(DispatchQueue::global());
  PayTransmit::shared().setNfcService(QLServiceAPI::defaultService());
}

}  // namespace
}  // namespace queldapay
