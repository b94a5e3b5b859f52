#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "queldapay/platform/dispatch_queue.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/protocol/wallet_callbacks.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/sim_card_content.h"
#include "support/sim_fixture.h"

namespace queldapay::testing {

inline constexpr const char* kWalletQueue = "wallet.payQueue";

// The end of one card operation: every call of its callback, with where it ran.
class Outcome {
 public:
  [[nodiscard]] PayErrorCallback callback() const {
    return [state = state_](std::optional<PayError> error) {
      std::lock_guard lock(state->mutex);
      ++state->calls;
      state->error = std::move(error);
      state->label = DispatchQueue::currentLabel();
      state->thread = std::this_thread::get_id();
      state->done.notify_all();
    };
  }

  // Waits for the first call. The bound only guards against a hang: a passing test never reaches it.
  bool wait() const {
    std::unique_lock lock(state_->mutex);
    return state_->done.wait_for(lock, std::chrono::seconds(20), [&] { return state_->calls > 0; });
  }

  [[nodiscard]] int calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
  }
  [[nodiscard]] std::optional<PayError> error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
  }
  [[nodiscard]] std::string label() const {
    std::lock_guard lock(state_->mutex);
    return state_->label;
  }
  [[nodiscard]] std::thread::id thread() const {
    std::lock_guard lock(state_->mutex);
    return state_->thread;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
    std::optional<PayError> error;
    std::string label;
    std::thread::id thread;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A fresh band that understands the card-issuing server's commands, the simulated service object,
// and a labelled serial work queue; the bridge's queue comes back afterwards.
class WalletTest : public SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    savedQueue_ = PayTransmit::shared().payQueue();
    PayTransmit::shared().setPayQueue(queue);
    content = sim::SimCardContent::attach(*band);
  }

  void TearDown() override {
    settle();
    PayTransmit::shared().setPayQueue(*savedQueue_);
    PayTransmit::shared().setDebugPrinting(false);
    SimBandTest::TearDown();
  }

  // Lets every answer from the service's own threads land and the work queue run what it holds.
  void settle() const {
    for (int i = 0; i < 4; ++i) {
      if (service) service->drain();
      queue.sync([] {});
    }
  }

  DispatchQueue queue = DispatchQueue::serial(kWalletQueue);
  std::shared_ptr<sim::SimCardContent> content;

 private:
  std::optional<DispatchQueue> savedQueue_;
};

// The platform error inside an unlikey error.
inline PlatformError wrapped(const PayError& error) {
  EXPECT_EQ(error.kind(), PayError::Kind::unlikey);
  if (!error.error() || error.error()->platformError() == nullptr) {
    ADD_FAILURE() << "no platform error inside " << error.what();
    return {};
  }
  return *error.error()->platformError();
}

}  // namespace queldapay::testing
