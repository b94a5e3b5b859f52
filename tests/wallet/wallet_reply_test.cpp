/*
 * Checks how a reply's code, message and platform code become either no error or a PayError of a
 * given kind. A table of replies runs through one loop that judges each row by its expected
 * outcome, and a second test omits the platform code to pin its default.
 */
#include "wallet/wallet_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace queldapay::detail {
namespace {

using Text = std::optional<std::string>;

struct Case {
  Text code;
  Text msg;
  std::int64_t platformCode;
  // Expected: no error, a network error with this message, or unlikey with this user info.
  enum { success, network, unlikey } outcome;
  // Not compared for success rows; expectedUserCode is compared for unlikey rows only.
  std::string expectedMsg;
  std::string expectedUserCode;
};

TEST(WalletReplyRule, TableOfCases) {
  // Codes match as whole strings: "0000" succeeds and "-1" is a network error, while "0", "00000",
  // "0000 " and "-01" are unlikey. A platform code of -1 changes none of these outcomes.
  const Case cases[] = {
      {"0000", "fine", 2, Case::success, "", ""},
      {"0000", std::nullopt, 2, Case::success, "", ""},
      {"0000", "error text is ignored", -1, Case::success, "", ""},
      {"-1", "x", 2, Case::network, "x", ""},
      {"-1", std::nullopt, 2, Case::network, "", ""},
      {"-1", "x", -1, Case::network, "x", ""},
      {std::nullopt, "x", 2, Case::unlikey, "x", ""},
      {std::nullopt, std::nullopt, 2, Case::unlikey, "", ""},
      {"1001", std::nullopt, 2, Case::unlikey, "", "1001"},
      {"0", "m", 2, Case::unlikey, "m", "0"},
      {"00000", "m", 2, Case::unlikey, "m", "00000"},
      {"0000 ", "m", 2, Case::unlikey, "m", "0000 "},
      {"-01", "m", 2, Case::unlikey, "m", "-01"},
      {" -1", "m", 2, Case::unlikey, "m", " -1"},
      {"1001", "m", -1, Case::unlikey, "m", "1001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code.value_or("<absent>") + " / " + c.msg.value_or("<absent>") + " / " +
                 std::to_string(c.platformCode));
    const auto error = walletReplyError(c.code, c.msg, c.platformCode);
    switch (c.outcome) {
      case Case::success:
        EXPECT_FALSE(error.has_value());
        break;
      case Case::network:
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), PayError::Kind::networkError);
        EXPECT_EQ(error->msg(), c.expectedMsg);
        break;
      case Case::unlikey: {
        // A failed ASSERT leaves the whole test, so the dereferences below are guarded but later
        // rows do not run.
        ASSERT_TRUE(error.has_value());
        ASSERT_EQ(error->kind(), PayError::Kind::unlikey);
        ASSERT_TRUE(error->error().has_value());
        const PlatformError* platform = error->error()->platformError();
        ASSERT_NE(platform, nullptr);
        EXPECT_EQ(platform->domain, "queldapay");
        EXPECT_EQ(platform->code, c.platformCode);
        // The whole map is compared, so an absent value must appear as an empty string under its
        // key: code "1001" without a message gives {"code": "1001", "msg": ""}.
        const std::map<std::string, std::string> userInfo{{"code", c.expectedUserCode}, {"msg", c.expectedMsg}};
        EXPECT_EQ(platform->userInfo, userInfo);
        break;
      }
    }
  }
}

TEST(WalletReplyRule, DefaultPlatformCodeIsTwo) {
  // "9" is neither "0000" nor "-1", so it yields the unlikey error that carries a platform code.
  const auto error = walletReplyError("9", std::nullopt);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->error()->platformError()->code, 2);
}

}  // namespace
}  // namespace queldapay::detail
