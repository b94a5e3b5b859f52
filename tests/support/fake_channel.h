#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "queldapay/host/nfc_halcy_protocol.h"

namespace queldapay::testing {

// A channel that answers from a script and records what it was sent. For bridge-level tests; card
// tests use the simulated band.
class FakeChannel : public NFCHalcyProtocol {
 public:
  bool openResult = true;
  std::optional<PlatformError> openError;
  std::deque<std::optional<Bytes>> replies;  // no value: the transmit fails
  std::optional<PlatformError> transmitError;
  int opens = 0;
  std::vector<Bytes> sent;

  bool openNFCChannelAndReturnError(std::optional<PlatformError>& error) override {
    ++opens;
    error = openError;
    return openResult;
  }
  bool closeNFCChannelAndReturnError(std::optional<PlatformError>&) override { return true; }
  std::optional<Bytes> transmit(ByteView command, std::optional<PlatformError>& error) override {
    sent.emplace_back(command.begin(), command.end());
    if (replies.empty()) return Bytes{0x6F, 0x00};
    auto reply = replies.front();
    replies.pop_front();
    if (!reply) error = transmitError;
    return reply;
  }
};

}  // namespace queldapay::testing
