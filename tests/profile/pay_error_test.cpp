#include "queldapay/profile/pay_error.h"

#include <gtest/gtest.h>

namespace queldapay {
namespace {

TEST(PayError, ConvertsToPlatformErrorByCaseNumber) {
  const PlatformError host{"host", 7, {{"k", "v"}}};
  const std::pair<PayError, int> cases[] = {
      {PayError::unlikey(host), 0},
      {PayError::errorApduResponse({0x6A, 0x82}), 1},
      {PayError::overdraftLessThanZero({}), 2},
      {PayError::overdraftBalanceBothValue({}), 3},
      {PayError::bleError(host), 4},
      {PayError::networkError("x"), 5},
      {PayError::paramError("y"), 6},
      {PayError::timeout(), 7},
      {PayError::weakRelease(), 8},
  };
  for (const auto& [error, number] : cases) {
    const auto platform = error.toPlatformError();
    EXPECT_EQ(platform.domain, "queldapay.PayError");
    EXPECT_EQ(platform.code, number);
    EXPECT_TRUE(platform.userInfo.empty());
  }
}

TEST(PayError, UnlikeyWrapsAPlatformErrorOrAPayError) {
  const auto wrappedHost = PayError::unlikey(PlatformError{"queldapay", 2, {{"code", "9"}, {"msg", ""}}});
  ASSERT_TRUE(wrappedHost.error());
  ASSERT_NE(wrappedHost.error()->platformError(), nullptr);
  EXPECT_EQ(wrappedHost.error()->platformError()->userInfo.at("code"), "9");

  const auto wrappedOwn = PayError::unlikey(PayError::weakRelease());
  ASSERT_NE(wrappedOwn.error()->payError(), nullptr);
  EXPECT_EQ(wrappedOwn.error()->payError()->kind(), PayError::Kind::weakRelease);
  EXPECT_EQ(wrappedOwn.error()->asPlatformError().code, 8);
}

TEST(PayError, CarriesItsPayloadAndConstants) {
  EXPECT_EQ(PayError::errorApduResponse({0x69, 0x85}).response(), (Bytes{0x69, 0x85}));
  EXPECT_EQ(PayError::networkError("down").msg(), "down");
  EXPECT_EQ(PayError::domain(), "queldapay");
  EXPECT_EQ(PayError::errorCode(), "code");
  EXPECT_EQ(PayError::errorMsg(), "msg");
}

TEST(PayNetworkState, MatchesWholeTextsOnly) {
  EXPECT_EQ(fromRaw<PayNetworkState>(std::string_view("0000")), PayNetworkState::success);
  EXPECT_EQ(fromRaw<PayNetworkState>(std::string_view("-1")), PayNetworkState::networkFail);
  for (const char* text : {"", "000", "00000", "0000 ", " -1"}) {
    EXPECT_EQ(fromRaw<PayNetworkState>(std::string_view(text)), std::nullopt) << text;
  }
  EXPECT_EQ(rawValue(PayNetworkState::networkFail), "-1");
}

}  // namespace
}  // namespace queldapay
