/*
 * Checks the notice record: its default field values, the filter that turns raw type texts into
 * enum values, and the raw texts of both enums. Matching is exact throughout, so a text in another
 * letter case or with a leading space gives no value rather than a near match.
 */
#include "queldapay/profile/pay_notice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace queldapay {
namespace {

using Type = PayNotice::NoticeType;
using Loop = PayNotice::NoticeLoop;

TEST(PayNoticeRecord, Defaults) {
  // Reading the clock on both sides brackets the three default dates, so the test needs no fixed
  // time and no tolerance.
  const auto before = localdate::now();
  const PayNotice notice;
  const auto after = localdate::now();
  EXPECT_TRUE(notice.cities.empty());
  EXPECT_EQ(notice.context, "");
  EXPECT_EQ(notice.jumpURL, std::nullopt);
  EXPECT_EQ(notice.identifier, "");
  EXPECT_EQ(notice.title, "服务维护");
  EXPECT_GE(notice.startDate, before);
  EXPECT_LE(notice.startDate, notice.endDate);  // read in field order
  EXPECT_LE(notice.endDate, notice.updateDate);
  EXPECT_LE(notice.updateDate, after);
  EXPECT_TRUE(notice.type.empty());
  EXPECT_EQ(notice.loop, Loop::none);
  EXPECT_FALSE(notice.isCrossBarJump);
}

TEST(PayNoticeRecord, GetNoticeTypesKeepsOrderAndRepeatsAndDropsTheRest) {
  // Texts without an enumerator, such as "BANNER", are skipped without an error, so the result can
  // be shorter than the input, and two equal texts give two entries.
  const std::vector<std::pair<std::vector<std::string>, std::vector<Type>>> cases{
      {{"POP_UP", "BANNER", "CROSS_BAR"}, {Type::popup, Type::crossBar}},
      {{"POP_UP", "POP_UP"}, {Type::popup, Type::popup}},
      {{"cross_bar"}, {}},
      {{" POP_UP"}, {}},
      {{""}, {}},
      {{}, {}},
  };
  for (const auto& [texts, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(texts));
    EXPECT_EQ(PayNotice::getNoticeTypes(texts), expected);
  }
}

TEST(PayNoticeRecord, RawTexts) {
  EXPECT_EQ(rawValue(Type::crossBar), "CROSS_BAR");
  EXPECT_EQ(rawValue(Type::popup), "POP_UP");
  EXPECT_EQ(rawValue(Loop::none), "NONE");
  EXPECT_EQ(rawValue(Loop::day), "DAY");

  const std::vector<std::pair<std::string, std::optional<Loop>>> cases{
      {"DAY", Loop::day}, {"NONE", Loop::none}, {"day", std::nullopt}, {"Day", std::nullopt}, {"", std::nullopt}};
  for (const auto& [raw, expected] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(fromRaw<Loop>(raw), expected);
  }
  EXPECT_EQ(fromRaw<Type>(std::string("POP_UP")), Type::popup);
  EXPECT_EQ(fromRaw<Type>(std::string("pop_up")), std::nullopt);
}

}  // namespace
}  // namespace queldapay
