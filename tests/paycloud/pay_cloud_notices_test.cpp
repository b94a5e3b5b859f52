/*
 * Fetches company notices through the pay cloud, for all cities or for one, and checks how the
 * service's records become PayNotice values. Requests leave from the pay queue, but the callback
 * runs on whichever thread the answer came on; only the error for an absent service object is
 * delivered through the queue. Most cases prepare a reply, fetch, let everything settle and
 * compare the one recorded call. The URL rule is tested directly on the conversion function,
 * without a service.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "paycloud/notice_conversion.h"
#include "paycloud/pay_cloud_fixture.h"
#include "support/bounded.h"

namespace queldapay::testing {
namespace {

using sim::Delivery;
using sim::SimCompanyNotice;
using NoticeRecorder = Recorder<std::vector<PayNotice>, std::optional<PayError>>;
using Notices = std::vector<std::shared_ptr<QLServiceAPIBUSCardCompanyNotice>>;

constexpr const char* kAllNotices = "busCard_busCompanyNoticeWithCompletionBlock";
constexpr const char* kCityNotices = "busCard_busCompanyNoticeWithCityID";

class PayCloudNoticeTest : public PayCloudTest {
 protected:
  // An absent list and an empty one are different replies: std::nullopt means the service sent no
  // list, which counts as a failure, while an empty vector is a valid answer. The reply is stored
  // under both request names, so a test may fetch either way.
  void answerNotices(std::optional<Notices> notices, bool success = true, std::optional<std::string> msg = {}) {
    for (const auto* name : {kAllNotices, kCityNotices}) {
      service->setBusCardReply(name, {.success = success, .msg = msg, .notices = notices});
    }
  }

  // Fetches all notices and returns the one call of the callback.
  NoticeRecorder::Call fetchAll() {
    NoticeRecorder seen;
    cloud->fetchNotice(seen.callback());
    settle();
    // This has to be EXPECT and not ASSERT, because a fatal assertion returns without a value and
    // does not compile in a function that returns one.
    EXPECT_EQ(seen.count(), 1u);
    return seen.first();
  }
};

TEST_F(PayCloudNoticeTest, RequestsGoOutFromPayQueueAndAnswersRunOnTheServiceThread) {
  struct Case {
    Delivery delivery;
    bool onPayQueue;  // an inline answer runs on the queue the request went out from
  };
  for (const auto& c : {Case{Delivery::inlineCall, true}, Case{Delivery::otherThread, false}}) {
    service->setDelivery(c.delivery);
    NoticeRecorder all;
    NoticeRecorder one;
    cloud->fetchNotice(all.callback());
    cloud->fetchNotice(PayCity::lingnantong(CityLingnantong::foushan), one.callback());
    settle();
    for (const auto* seen : {&all, &one}) {
      ASSERT_EQ(seen->count(), 1u);
      const auto site = seen->first().site;
      // A thread of the service's own carries no queue label, so the expected text there is empty.
      // An inline answer keeps the label of the queue that sent the request.
      EXPECT_EQ(site.queueLabel, c.onPayQueue ? kPayQueueLabel : "");
      // Holds for both deliveries: even an inline answer runs on the queue's thread and not on the
      // one that called fetchNotice.
      EXPECT_NE(site.thread, std::this_thread::get_id());
    }
  }
  const auto requests = sent();
  // Two deliveries with two fetches each make four requests. The queue is serial, so they stand in
  // call order, with the fetch for all notices first.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].name, kAllNotices);
  EXPECT_TRUE(requests[0].args.empty());
  EXPECT_EQ(requests[1].name, kCityNotices);
  EXPECT_EQ(requests[1].args, (std::map<std::string, std::string>{{"cityID", getSubCityInformation(CityLingnantong::foushan).cityCode}}));
  for (const auto& r : requests) EXPECT_EQ(r.queueLabel, kPayQueueLabel);
  EXPECT_EQ(service->printCURLCount(), 0);
}

TEST_F(PayCloudNoticeTest, CityRequestSendsTheCatalogCodeAndKeepsNoticesOfOtherCities) {
  auto other = std::make_shared<SimCompanyNotice>();
  // The record names Beijin although the request below is for Hefei. It must still come through,
  // because the cloud leaves the choice of notices to the service and does not filter by city.
  other->cities = std::vector<std::string>{PayCity::beijin().info().code};
  answerNotices(Notices{other});

  NoticeRecorder seen;
  cloud->fetchNotice(PayCity::hefei(), seen.callback());
  settle();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].args.at("cityID"), PayCity::hefei().info().code);
  ASSERT_EQ(seen.count(), 1u);
  const auto& [notices, error] = seen.first().args;
  EXPECT_FALSE(error);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].cities, std::vector<PayCity>{PayCity::beijin()});
}

TEST_F(PayCloudNoticeTest, ConvertsEveryFieldOfAFullRecord) {
  // A fixed instant with three different offsets, 0, plus 2 hours and minus 1 hour, so that a
  // mix-up of the start, end and update dates would show.
  const PayDate start{std::chrono::seconds{1'700'000'000}};
  auto full = std::make_shared<SimCompanyNotice>();
  full->id = "n-1";
  // The code 9999 names no catalog city and is dropped, while the two around it keep their order:
  // three codes give two cities.
  full->cities = std::vector<std::string>{PayCity::beijin().info().code, "9999", PayCity::hefei().info().code};
  full->context = "维护通知";
  full->supportCrossBarJump = true;
  full->crossBarUrl = "https://example.com/notice?id=1#top";
  full->loopType = "DAY";
  // BANNER has no counterpart among the notice types and is skipped, but the repeated POP_UP is
  // kept, so four texts give three types.
  full->types = std::vector<std::string>{"POP_UP", "BANNER", "CROSS_BAR", "POP_UP"};
  full->startTime = start;
  full->endTime = start + std::chrono::hours(2);
  full->updateTime = start - std::chrono::hours(1);
  full->appVersions = std::vector<std::string>{"1.0"};
  auto none = std::make_shared<SimCompanyNotice>();
  none->cities = std::vector<std::string>{"9999", ""};
  // The null entry sits in the middle to show that conversion carries on behind it: three entries
  // give two notices.
  answerNotices(Notices{full, nullptr, none});

  const auto [notices, error] = fetchAll().args;
  EXPECT_FALSE(error);
  ASSERT_EQ(notices.size(), 2u);  // the null entry is no record
  const auto& n = notices[0];
  EXPECT_EQ(n.identifier, "n-1");
  EXPECT_EQ(n.cities, (std::vector<PayCity>{PayCity::beijin(), PayCity::hefei()}));
  EXPECT_EQ(n.context, "维护通知");
  EXPECT_TRUE(n.isCrossBarJump);
  EXPECT_EQ(n.jumpURL, "https://example.com/notice?id=1#top");
  EXPECT_EQ(n.loop, PayNotice::NoticeLoop::day);
  EXPECT_EQ(n.type, (std::vector<PayNotice::NoticeType>{PayNotice::NoticeType::popup, PayNotice::NoticeType::crossBar,
                                                        PayNotice::NoticeType::popup}));
  EXPECT_EQ(n.startDate, start);
  EXPECT_EQ(n.endDate, start + std::chrono::hours(2));
  EXPECT_EQ(n.updateDate, start - std::chrono::hours(1));
  // The record sets no title, and the bare record of the next test gets the same one, so the text
  // does not depend on the fields filled in here.
  EXPECT_EQ(n.title, "服务维护");
  EXPECT_TRUE(notices[1].cities.empty());  // no code names a catalog city: the notice stays
}

TEST_F(PayCloudNoticeTest, AbsentPropertiesGiveTheDefaultsAndDatesOfTheConversion) {
  auto bare = std::make_shared<SimCompanyNotice>();
  // The jump flag is set without a URL to show that the two are converted independently.
  bare->supportCrossBarJump = true;
  answerNotices(Notices{bare});

  // A missing date is replaced by the current time during conversion. The clock is read on both
  // sides of the fetch, and each of the three dates has to fall between the readings.
  const auto before = localdate::now();
  const auto [notices, error] = fetchAll().args;
  const auto after = localdate::now();
  EXPECT_FALSE(error);
  ASSERT_EQ(notices.size(), 1u);
  const auto& n = notices[0];
  EXPECT_EQ(n.identifier, "");
  EXPECT_TRUE(n.cities.empty());
  EXPECT_EQ(n.context, "");
  // A missing URL stays absent and does not become an empty text, unlike the identifier and the
  // context above.
  EXPECT_EQ(n.jumpURL, std::nullopt);
  EXPECT_TRUE(n.isCrossBarJump);  // taken from the flag even without a URL
  EXPECT_EQ(n.loop, PayNotice::NoticeLoop::none);
  EXPECT_TRUE(n.type.empty());  // no types list: an empty one
  for (const auto date : {n.startDate, n.endDate, n.updateDate}) {
    EXPECT_GE(date, before);
    EXPECT_LE(date, after);
  }
  EXPECT_EQ(n.title, "服务维护");
}

TEST_F(PayCloudNoticeTest, OnlyTheExactTextDayLoops) {
  // The comparison is case-sensitive and trims nothing, so "day" and " DAY" do not loop. Absent
  // and unknown texts fall back to none and the notice itself is kept.
  const std::vector<std::pair<std::optional<std::string>, PayNotice::NoticeLoop>> cases = {
      {"DAY", PayNotice::NoticeLoop::day},   {"day", PayNotice::NoticeLoop::none},
      {"NONE", PayNotice::NoticeLoop::none}, {"", PayNotice::NoticeLoop::none},
      {" DAY", PayNotice::NoticeLoop::none}, {std::nullopt, PayNotice::NoticeLoop::none},
  };
  // All six records travel in one reply. Conversion keeps their order, so notice i belongs to case
  // i.
  Notices records;
  for (const auto& [text, loop] : cases) {
    auto r = std::make_shared<SimCompanyNotice>();
    r->loopType = text;
    records.push_back(r);
  }
  answerNotices(records);
  const auto [notices, error] = fetchAll().args;
  // Has to be fatal, since the loop below indexes the notices by the number of cases.
  ASSERT_EQ(notices.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(notices[i].loop, cases[i].second) << cases[i].first.value_or("<absent>");
  }
}

TEST(NoticeConversion, JumpURLIsKeptOnlyWhenItParses) {
  // A percent sign needs two hex digits after it, so "%E4" passes and "%zz", "%4" and a lone "%"
  // fail. Spaces, angle brackets and characters outside ASCII must already be escaped, and a
  // second "#" is refused because a fragment cannot contain one.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"https://example.com/a/b?c=d&e=%E4%B8%AD#frag", true},
      {"example.com/path", true},  // a relative reference is still a URL
      {"https://example.com/a b", false},
      {"https://example.com/中文", false},
      {"https://example.com/%zz", false},
      {"https://example.com/%4", false},
      {"https://example.com/%", false},
      {"https://example.com/#a#b", false},
      {"https://example.com/<script>", false},
  };
  for (const auto& [text, parses] : cases) {
    const auto url = detail::parseURL(text);
    EXPECT_EQ(url.has_value(), parses) << text;
    if (parses) {
      // The text comes back unchanged: escapes such as %E4%B8%AD are checked but not decoded.
      EXPECT_EQ(url, text);
    }
  }
}

TEST_F(PayCloudNoticeTest, RefusedOrListlessRepliesGiveAnEmptyListAndNetworkError) {
  struct Case {
    bool success;
    std::optional<std::string> msg;
    std::optional<Notices> notices;
    std::optional<std::string> expectedError;  // none: success
  };
  // Success takes both a true flag and a list. The refused reply in the fourth row does carry a
  // record, and the application must still get none. An absent message becomes an empty one in the
  // error.
  const std::vector<Case> cases = {
      {true, std::nullopt, Notices{}, std::nullopt},          // an empty list is an answer
      {true, "no list", std::nullopt, "no list"},             // a true flag without a list is not
      {true, std::nullopt, std::nullopt, ""},
      {false, "维护中", Notices{std::make_shared<SimCompanyNotice>()}, "维护中"},
      {false, std::nullopt, Notices{}, ""},
  };
  for (const auto& c : cases) {
    // Replaces the reply of the previous round, so the cases don't affect each other.
    answerNotices(c.notices, c.success, c.msg);
    const auto [notices, error] = fetchAll().args;
    EXPECT_TRUE(notices.empty());
    if (c.expectedError) {
      expectNetworkError(error, *c.expectedError);
    } else {
      EXPECT_FALSE(error);
    }
  }
}

TEST_F(PayCloudNoticeTest, ASecondAnswerOrAnAnswerAfterTheCloudIsGoneHarmsNothing) {
  service->setDelivery(Delivery::twice);
  NoticeRecorder twice;
  cloud->fetchNotice(twice.callback());
  settle();
  EXPECT_EQ(twice.count(), 1u);

  service->setDelivery(Delivery::gatedOnQueue);
  NoticeRecorder late;
  cloud->fetchNotice(PayCity::wuhan(), late.callback());
  // The order of these steps matters: the request has to be out before the cloud is released, and
  // the gate has to stay shut until then, or the answer could arrive while the cloud still exists.
  ASSERT_TRUE(flushed(queue));  // the request is out
  cloud.reset();
  service->openGate();  // the answer comes now, after the cloud is gone
  settle();
  // The callback still gets its answer although the test no longer holds the cloud, so an
  // application is not left waiting.
  EXPECT_EQ(late.count(), 1u);
}

TEST_F(PayCloudNoticeTest, WithoutAServiceObjectTheCallbackGetsANetworkErrorOnPayQueue) {
  PayTransmit::shared().setNfcService(nullptr);
  NoticeRecorder seen;
  cloud->fetchNotice(seen.callback());
  settle();
  ASSERT_EQ(seen.count(), 1u);
  const auto call = seen.first();
  const auto& error = std::get<1>(call.args);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), PayError::Kind::networkError);
  // The wording is left open here; it only has to say something, unlike a refusal without a
  // message, which gives an empty text.
  EXPECT_FALSE(error->msg().empty());
  // No service thread exists to run the callback on, so this error comes on the pay queue, where
  // the request would have been made.
  EXPECT_EQ(call.site.queueLabel, kPayQueueLabel);
}

}  // namespace
}  // namespace queldapay::testing
