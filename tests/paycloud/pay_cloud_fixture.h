#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "queldapay/paycloud/pay_cloud.h"
#include "queldapay/platform/dispatch_queue.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/sim_service.h"

namespace queldapay::testing {

inline constexpr const char* kPayQueueLabel = "paycloud.test";

// Where a callback ran.
struct CallSite {
  std::thread::id thread;
  std::string queueLabel;
};

// Records every call of a callback with its arguments and where it ran.
template <class... Args>
class Recorder {
 public:
  struct Call {
    std::tuple<Args...> args;
    CallSite site;
  };

  [[nodiscard]] std::function<void(Args...)> callback() const {
    return [state = state_](Args... args) {
      std::lock_guard lock(state->mutex);
      state->calls.push_back(
          Call{std::tuple<Args...>(std::move(args)...), CallSite{std::this_thread::get_id(), DispatchQueue::currentLabel()}});
    };
  }

  [[nodiscard]] std::size_t count() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls.size();
  }
  // The first call; the test must have checked that there is one.
  [[nodiscard]] Call first() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls.at(0);
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<Call> calls;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

using ErrorRecorder = Recorder<std::optional<PayError>>;

// The bridge gets a labelled serial queue and the simulated service object for each test, and its
// defaults back afterwards.
class PayCloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PayTransmit::shared().setPayQueue(queue);
    PayTransmit::shared().setNfcService(service);
  }

  void TearDown() override {
    settle();
    PayTransmit::shared().setPayQueue(DispatchQueue::global());
    PayTransmit::shared().setNfcService(QLServiceAPI::defaultService());
    PayTransmit::shared().setDebugPrinting(false);
  }

  // Lets the queue send what it holds, every answer from the service's own threads land, and every
  // answer hopped back onto the queue run. Nothing here waits on a clock.
  void settle() {
    queue.sync([] {});
    service->drain();
    queue.sync([] {});
  }

  [[nodiscard]] std::vector<sim::RecordedRequest> sent() const { return service->requests(); }

  DispatchQueue queue = DispatchQueue::serial(kPayQueueLabel);
  std::shared_ptr<sim::SimService> service = std::make_shared<sim::SimService>();
  std::shared_ptr<PayCloudProtocol> cloud = std::make_shared<PayCloud>();
};

inline void expectNetworkError(const std::optional<PayError>& error, const std::string& msg) {
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), PayError::Kind::networkError);
  EXPECT_EQ(error->msg(), msg);
}

}  // namespace queldapay::testing
