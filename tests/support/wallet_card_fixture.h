#pragma once

// The fixture of both wallet clouds' card-operation tests: each operation runs to its end on the
// Hefei card of the simulated band.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "queldapay/profile/pay_city.h"
#include "queldapay/se/pay_se.h"
#include "sim/sim_band.h"
#include "support/callback_recorder.h"
#include "wallet/wallet_fixture.h"

namespace queldapay::testing {

class WalletCardTest : public WalletTest {
 protected:
  // Runs one operation to its end and gives its outcome.
  template <class Operation>
  ErrorRecorder finish(Operation operation) {
    ErrorRecorder outcome;
    operation(outcome.callback());
    EXPECT_TRUE(outcome.wait());
    settle();
    EXPECT_EQ(outcome.count(), 1u);
    EXPECT_EQ(outcome.label(), kWalletQueue);
    return outcome;
  }

  [[nodiscard]] bool listed() const {
    const auto cards = PaySE().queryCardListFromDevice();
    return std::any_of(cards.begin(), cards.end(), [](const auto& c) { return c.city == PayCity::hefei(); });
  }

  [[nodiscard]] std::optional<sim::SimApplet> card() const { return band->applet(PayCity::hefei().info().aid); }
};

}  // namespace queldapay::testing
