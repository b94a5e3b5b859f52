/*
 * Checks the static lookup from a project to its TSM and model code, including the fallback for
 * numbers that name no project, and the raw numbers of both enums.
 */
#include "queldapay/profile/queldapay_tsm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <vector>

namespace queldapay {
namespace {

TEST(QueldapayTSMLookup, TsmAndModelCodeOfEveryProject) {
  struct Case {
    SupportProject project;
    SupportTSM tsm;
    std::size_t codeLength;
  };
  const std::vector<Case> cases{
      {SupportProject::projectA, SupportTSM::tsmA, 8}, {SupportProject::projectB, SupportTSM::tsmB, 5},
      {SupportProject::projectC, SupportTSM::tsmB, 5}, {SupportProject::projectD, SupportTSM::tsmB, 5},
      {SupportProject::projectE, SupportTSM::tsmB, 5}, {SupportProject::projectF, SupportTSM::tsmB, 5},
  };
  // Equal codes would collapse in the set, so its size matches the table's only if the six
  // projects have six different codes.
  std::set<std::string> codes;
  for (const auto& c : cases) {
    SCOPED_TRACE(rawValue(c.project));
    EXPECT_EQ(QueldapayTSM::tsm(c.project), c.tsm);
    const auto code = QueldapayTSM::projectCode(c.project);
    EXPECT_EQ(code.size(), c.codeLength);
    // The parameter is unsigned char because isupper and isdigit are undefined for negative values
    // other than EOF.
    EXPECT_TRUE(std::all_of(code.begin(), code.end(),
                            [](unsigned char ch) { return std::isupper(ch) != 0 || std::isdigit(ch) != 0; }))
        << code;
    codes.insert(code);
  }
  EXPECT_EQ(codes.size(), cases.size());
}

TEST(QueldapayTSMLookup, UndeclaredProjectIsServedAsProjectB) {
  for (const std::int64_t raw : {6, 99, -1}) {
    // The cast makes a project value that fromRaw would refuse. The lookups answer it like
    // projectB instead of failing, so a caller that needs to notice an unknown number has to go
    // through fromRaw first.
    const auto project = static_cast<SupportProject>(raw);
    EXPECT_EQ(QueldapayTSM::tsm(project), SupportTSM::tsmB);
    EXPECT_EQ(QueldapayTSM::projectCode(project), QueldapayTSM::projectCode(SupportProject::projectB));
  }
}

TEST(QueldapayTSMLookup, RawValues) {
  for (std::int64_t raw = 0; raw <= 5; ++raw) {
    const auto project = fromRaw<SupportProject>(raw);
    ASSERT_TRUE(project.has_value());
    EXPECT_EQ(rawValue(*project), raw);
  }
  EXPECT_EQ(fromRaw<SupportProject>(6), std::nullopt);
  EXPECT_EQ(fromRaw<SupportProject>(-1), std::nullopt);
  EXPECT_EQ(fromRaw<SupportTSM>(0), SupportTSM::tsmA);
  EXPECT_EQ(fromRaw<SupportTSM>(1), SupportTSM::tsmB);
  EXPECT_EQ(fromRaw<SupportTSM>(2), std::nullopt);
}

}  // namespace
}  // namespace queldapay
