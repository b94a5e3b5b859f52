// The library inside a shared object, as a host that is itself one (a JNI library, a plug-in) holds
// it. The entry point goes through the facade and the codecs that reach ICU and RE2, so that the
// object's link must have found all of them.
#include <iostream>
#include <memory>
#include <optional>

#include "queldapay/extension/codecs.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/queldapay.h"

namespace {

class NoBand final : public queldapay::NFCHalcyProtocol {
 public:
  bool openNFCChannelAndReturnError(std::optional<queldapay::PlatformError>& error) override {
    error = queldapay::PlatformError{"plugin", 1, {}};
    return false;
  }
  bool closeNFCChannelAndReturnError(std::optional<queldapay::PlatformError>& /*error*/) override { return true; }
  std::optional<queldapay::Bytes> transmit(queldapay::ByteView /*command*/,
                                           std::optional<queldapay::PlatformError>& /*error*/) override {
    return std::nullopt;
  }
};

}  // namespace

// The count of failed checks.
extern "C" __attribute__((visibility("default"))) int queldapay_plugin_checks() {
  using namespace queldapay;
  int failures = 0;
  if (!validateRegex(hex::literal("9F6501FF9000"), "ff9000$")) ++failures;
  if (paySubString("北京公交卡", 0, 2) != "北京") ++failures;
  const auto channel = std::make_shared<NoBand>();
  const QueldaPay pay(channel, nullptr);
  try {
    (void)pay.se()->queryCardListFromDevice();
    ++failures;
  } catch (const PayError& error) {
    if (error.kind() != PayError::Kind::bleError) ++failures;
  }
  return failures;
}
