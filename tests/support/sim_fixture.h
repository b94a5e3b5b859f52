#pragma once

// The fixture of every card test: a fresh simulated band behind the bridge's channel, and a fresh
// simulated service object, for each test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "queldapay/platform/bytes.h"
#include "queldapay/platform/hex.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/card_data.h"
#include "sim/sim_band.h"
#include "sim/sim_service.h"

namespace queldapay::testing {

class SimBandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    band = std::make_shared<sim::SimBand>();
    service = std::make_shared<sim::SimService>();
    PayTransmit::shared().setBleDelegate(band);
    PayTransmit::shared().setNfcService(service);
  }

  void TearDown() override {
    PayTransmit::shared().setBleDelegate(nullptr);
    PayTransmit::shared().setNfcService(nullptr);
  }

  // Hex text of a command or reply; a typo fails the test loudly.
  static Bytes h(std::string_view hexText) { return hex::literal(hexText); }

  [[nodiscard]] std::vector<Bytes> sentCommands() const { return band->commands(); }
  // The same, as lower-case hex, for readable expectations.
  [[nodiscard]] std::vector<std::string> sentHex() const {
    std::vector<std::string> out;
    for (const auto& command : band->commands()) out.push_back(hex::encode(command));
    return out;
  }

  // The host lets its channel object go: later bridge calls find it gone.
  void releaseBand() { band.reset(); }

  std::shared_ptr<sim::SimBand> band;
  std::shared_ptr<sim::SimService> service;
};

}  // namespace queldapay::testing
