#pragma once

#include <optional>

#include "queldapay/platform/bytes.h"
#include "queldapay/platform/platform_error.h"

namespace queldapay {

// The channel to the band's secure element, implemented by the host application. Calls block the
// caller's thread for as long as the band takes.
class NFCHalcyProtocol {
 public:
  virtual ~NFCHalcyProtocol() = default;

  // True when the channel is open; on failure the host may leave an error object in `error`.
  virtual bool openNFCChannelAndReturnError(std::optional<PlatformError>& error) = 0;
  // Declared for the host's sake; the library never closes the channel.
  virtual bool closeNFCChannelAndReturnError(std::optional<PlatformError>& error) = 0;
  // The whole response APDU (data followed by SW1 SW2), or no value on failure.
  virtual std::optional<Bytes> transmit(ByteView command, std::optional<PlatformError>& error) = 0;
};

}  // namespace queldapay
