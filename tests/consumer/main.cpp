// Uses the library from outside its tree: the facade with a channel that has no band behind it, and
// codecs that reach into the library's private dependencies (RE2 and ICU for a pattern, ICU for
// characters, JSON for a dictionary), so that their link is proven too.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "queldapay/extension/codecs.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/queldapay.h"
#include "queldapay/version.h"

namespace {

class NoBand final : public queldapay::NFCHalcyProtocol {
 public:
  bool openNFCChannelAndReturnError(std::optional<queldapay::PlatformError>& error) override {
    error = queldapay::PlatformError{"consumer", 7, {{"msg", "no band"}}};
    return false;
  }
  bool closeNFCChannelAndReturnError(std::optional<queldapay::PlatformError>& /*error*/) override { return true; }
  std::optional<queldapay::Bytes> transmit(queldapay::ByteView /*command*/,
                                           std::optional<queldapay::PlatformError>& /*error*/) override {
    return std::nullopt;
  }
};

int failures = 0;

void check(bool ok, const std::string& what) {
  std::cout << (ok ? "ok    " : "FAIL  ") << what << '\n';
  if (!ok) ++failures;
}

}  // namespace

int main() {
  using namespace queldapay;
  std::cout << "queldapay " << version << '\n';
  check(version == std::to_string(QUELDAPAY_VERSION_MAJOR) + "." + std::to_string(QUELDAPAY_VERSION_MINOR) + "." +
                       std::to_string(QUELDAPAY_VERSION_PATCH),
        "version.h");
#ifdef QUELDAPAY_EXPECTED_VERSION
  check(version == QUELDAPAY_EXPECTED_VERSION, std::string("the package's version ") + QUELDAPAY_EXPECTED_VERSION);
#endif

  const auto reply = hex::literal("6F108407A0000001510000A5049F6501FF9000");
  check(validateRegex(reply, "9f6501ff9000$"), "validateRegex");
  check(paySubString("北京公交卡", 2, 2) == "公交", "paySubString");
  check(json({{"city", "北京"}}) == R"({"city":"北京"})", "json");

  const auto channel = std::make_shared<NoBand>();
  const QueldaPay pay(channel, nullptr);
  try {
    (void)pay.se()->queryCardListFromDevice();
    check(false, "a band that cannot be opened");
  } catch (const PayError& error) {
    std::cout << "      " << error.what() << '\n';
    check(error.kind() == PayError::Kind::bleError, "a band that cannot be opened gives bleError");
  }

  std::cout << (failures == 0 ? "consumer: all checks passed" : "consumer: checks failed") << '\n';
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
