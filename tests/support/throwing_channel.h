#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "queldapay/host/nfc_halcy_protocol.h"

namespace queldapay::testing {

// A host channel that throws where it is told to and otherwise hands every call to the channel it
// wraps: for the host's exceptions, which the library must turn into errors.
class ThrowingChannel : public NFCHalcyProtocol {
 public:
  explicit ThrowingChannel(std::shared_ptr<NFCHalcyProtocol> inner) : inner_(std::move(inner)) {}

  std::function<void()> onOpen;      // throws, or nothing
  std::function<void()> onTransmit;  // throws, or nothing

  bool openNFCChannelAndReturnError(std::optional<PlatformError>& error) override {
    if (onOpen) onOpen();
    return inner_->openNFCChannelAndReturnError(error);
  }
  bool closeNFCChannelAndReturnError(std::optional<PlatformError>& error) override {
    return inner_->closeNFCChannelAndReturnError(error);
  }
  std::optional<Bytes> transmit(ByteView command, std::optional<PlatformError>& error) override {
    if (onTransmit) onTransmit();
    return inner_->transmit(command, error);
  }

 private:
  std::shared_ptr<NFCHalcyProtocol> inner_;
};

}  // namespace queldapay::testing
