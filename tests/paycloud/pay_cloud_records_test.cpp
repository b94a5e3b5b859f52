/*
 * Checks how deals travel between the application and the host's transaction records, in both
 * directions, against a simulated service. Downloads turn the records of a set reply into DealInfo
 * values, and uploads turn DealInfo values into records whose fields are read back from the logged
 * request. One test joins the two by feeding uploaded records into a download. The calls are
 * asynchronous, so recorders and requests are read only after settle(). Answers here arrive on
 * payQueue.
 */
#include <gtest/gtest.h>

#include "paycloud/pay_cloud_fixture.h"
#include "queldapay/paycloud/record.h"
#include "support/bounded.h"

namespace queldapay::testing {
namespace {

using sim::Delivery;
using sim::SimBusCardService;
using sim::SimTransactionRecord;
using DealRecorder = Recorder<std::optional<std::vector<DealInfo>>, std::optional<PayDate>, std::optional<PayError>>;
using HostRecords = std::vector<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>>;

constexpr const char* kDownload = "busCard_transactionRecordWithCityID";
constexpr const char* kUpload = "busCard_uploadTransactionRecordWithCityID";
constexpr const char* kCard = "31040000000000001";  // made up

// Whole seconds, the unit in which dates go out: at(100) is uploaded as "100".
PayDate at(std::int64_t seconds) { return PayDate{std::chrono::seconds{seconds}}; }

// Time and type may be none, to stand for a host record that lacks them.
std::shared_ptr<SimTransactionRecord> hostRecord(std::optional<PayDate> time, std::int64_t amount,
                                                 std::optional<std::string> type) {
  auto r = std::make_shared<SimTransactionRecord>();
  r->time = time;
  r->amount = amount;
  r->type = std::move(type);
  return r;
}

class PayCloudRecordsTest : public PayCloudTest {
 protected:
  // Runs one download to its end and returns a copy of the recorded call, so the local recorder
  // may go. Set the reply before calling it.
  DealRecorder::Call download(std::optional<PayDate> nextDate = std::nullopt) {
    DealRecorder seen;
    cloud->dealInfoListFromNetwork(PayCity::suzhou(), kCard, nextDate, seen.callback());
    settle();
    EXPECT_EQ(seen.count(), 1u);
    return seen.first();
  }
};

TEST_F(PayCloudRecordsTest, DownloadSendsCodeCardTypeOneDateAndLimit) {
  // Shared by all three calls, since only the number of answers matters here.
  DealRecorder seen;
  cloud->dealInfoListFromNetwork(PayCity::suzhou(), kCard, std::nullopt, seen.callback());
  // An empty card and a negative limit go out as given: this layer does not check them.
  cloud->dealInfoListFromNetwork(PayCity::suzhou(), "", at(1'700'000'000), -3, seen.callback());
  cloud->dealInfoListFromNetwork(PayCity::suzhou(), kCard, std::nullopt, 100000, seen.callback());
  settle();
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 3u);
  const auto code = PayCity::suzhou().info().code;
  EXPECT_EQ(requests[0].name, kDownload);
  // Without a limit argument "10" is sent, and without a date the nextTime key is left out
  // altogether, not sent empty.
  EXPECT_EQ(requests[0].args, (std::map<std::string, std::string>{
                                  {"cityID", code}, {"cardID", kCard}, {"type", "1"}, {"limit", "10"}}));
  EXPECT_EQ(requests[1].args, (std::map<std::string, std::string>{{"cityID", code},
                                                                  {"cardID", ""},
                                                                  {"type", "1"},
                                                                  {"limit", "-3"},
                                                                  {"nextTime", "1700000000"}}));
  EXPECT_EQ(requests[2].args.at("limit"), "100000");
  for (const auto& r : requests) EXPECT_EQ(r.queueLabel, kPayQueueLabel);
  EXPECT_EQ(seen.count(), 3u);
  EXPECT_EQ(service->printCURLCount(), 0);
}

TEST_F(PayCloudRecordsTest, DownloadedRecordsKeepOrderAmountAndTheTypeTheyCarry) {
  // Seven entries go in and five deals come out: the record without a time and the null pointer
  // are skipped, and the rest keep their order.
  service->setBusCardReply(kDownload, {.records = HostRecords{
                                           hostRecord(at(10), 150, "TOPUP"),
                                           hostRecord(at(20), -200, "CONSUME"),
                                           hostRecord(std::nullopt, 999, "TOPUP"),  // no time: skipped
                                           hostRecord(at(30), 1000, "OPEN_CARD"),
                                           nullptr,
                                           hostRecord(at(40), 5, "consume"),  // exact texts only
                                           hostRecord(at(50), 6, std::nullopt),
                                       },
                                       .nextTime = at(5)});
  const auto [deals, next, error] = download().args;
  EXPECT_FALSE(error);
  EXPECT_EQ(next, at(5));
  ASSERT_TRUE(deals);
  ASSERT_EQ(deals->size(), 5u);
  // Amounts keep their sign, as -200 shows. A type that is missing or not matched exactly, such as
  // "consume", falls back to recharge and does not drop the deal.
  const std::vector<std::tuple<PayDate, std::int64_t, DealType>> expected = {
      {at(10), 150, DealType::recharge},  {at(20), -200, DealType::localConsumption},
      {at(30), 1000, DealType::openCard}, {at(40), 5, DealType::recharge},
      {at(50), 6, DealType::recharge},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& d = (*deals)[i];
    EXPECT_EQ(std::make_tuple(d.dealTime, d.dealAmount, d.dealType), expected[i]) << i;
  }
}

TEST_F(PayCloudRecordsTest, DownloadReplyShapes) {
  struct Case {
    SimBusCardService::BusCardReply reply;
    // Zero and none differ: a successful reply without records gives an empty list, a refused one
    // gives no list.
    std::optional<std::size_t> deals;  // none: no list at all
    std::optional<PayDate> next;
    std::optional<std::string> error;
  };
  // The next date is passed on only beside a list, even an empty one. A refusal discards the
  // records and the date it carries and leaves just the error.
  const std::vector<Case> cases = {
      {{.records = HostRecords{}, .nextTime = at(7)}, 0u, at(7), std::nullopt},
      {{.records = std::nullopt, .nextTime = at(7)}, 0u, std::nullopt, std::nullopt},  // no list: no date either
      {{.success = false, .msg = "卡号错误", .records = HostRecords{hostRecord(at(1), 1, "TOPUP")}, .nextTime = at(7)},
       std::nullopt, std::nullopt, "卡号错误"},
      {{.success = false}, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    service->setBusCardReply(kDownload, c.reply);
    const auto [deals, next, error] = download().args;
    EXPECT_EQ(deals.has_value(), c.deals.has_value());
    // Both must be present before either is read; a mismatch has already been reported by the line
    // above.
    if (deals && c.deals) {
      EXPECT_EQ(deals->size(), *c.deals);
    }
    EXPECT_EQ(next, c.next);
    if (c.error) {
      expectNetworkError(error, *c.error);
    } else {
      EXPECT_FALSE(error);
    }
  }
}

TEST_F(PayCloudRecordsTest, UploadWritesOneRecordPerDealInOrder) {
  // One deal of each type. Local and remote consumption are both written as "CONSUME", so the
  // upload loses that difference.
  const std::vector<DealInfo> deals = {
      {at(100), 300, DealType::localConsumption},
      {at(200), 400, DealType::remoteConsumption},
      {at(300), 5000, DealType::recharge},
      {at(400), 0, DealType::openCard},
  };
  ErrorRecorder seen;
  cloud->uploadDealList(PayCity::chongqing(), kCard, deals, seen.callback());
  settle();
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].name, kUpload);
  EXPECT_EQ(requests[0].queueLabel, kPayQueueLabel);
  const auto& args = requests[0].args;
  EXPECT_EQ(args.at("cityID"), PayCity::chongqing().info().code);
  EXPECT_EQ(args.at("cardID"), kCard);
  EXPECT_EQ(args.at("records"), "4");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"100", "CONSUME"}, {"200", "CONSUME"}, {"300", "TOPUP"}, {"400", "OPEN_CARD"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Builds the prefix of one record's keys: for i = 0 the time is found under "records[0].time".
    const auto key = "records[" + std::to_string(i) + "].";
    EXPECT_EQ(args.at(key + "time"), expected[i].first);
    EXPECT_EQ(args.at(key + "type"), expected[i].second);
    EXPECT_EQ(args.at(key + "amount"), std::to_string(deals[i].dealAmount));
    EXPECT_EQ(args.at(key + "state"), "SUCCESS");
    // Location and provider are sent as empty texts, not left out: at() would throw on a missing
    // key.
    EXPECT_EQ(args.at(key + "location"), "");
    EXPECT_EQ(args.at(key + "serviceProvider"), "");
  }
  ASSERT_EQ(seen.count(), 1u);
  EXPECT_FALSE(std::get<0>(seen.first().args));
}

TEST_F(PayCloudRecordsTest, UploadedRecordsDownloadAsTheSameDeals) {
  // Remote consumption is left out on purpose: it is uploaded as "CONSUME" and would come back as
  // localConsumption.
  const std::vector<DealInfo> deals = {
      {at(100), 300, DealType::localConsumption},
      {at(300), 5000, DealType::recharge},
      {at(400), 0, DealType::openCard},
  };
  cloud->uploadDealList(PayCity::chongqing(), kCard, deals, ErrorRecorder().callback());
  settle();
  const auto uploads = service->uploadedRecords();
  ASSERT_EQ(uploads.size(), 1u);

  // The uploaded records themselves become the download's reply, so a disagreement between the
  // writing and the reading side shows up here.
  service->setBusCardReply(kDownload, {.records = uploads[0]});
  const auto [back, next, error] = download().args;
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), deals.size());
  for (std::size_t i = 0; i < deals.size(); ++i) {
    EXPECT_EQ((*back)[i].dealTime, deals[i].dealTime);
    EXPECT_EQ((*back)[i].dealAmount, deals[i].dealAmount);
    EXPECT_EQ((*back)[i].dealType, deals[i].dealType);
  }
}

TEST_F(PayCloudRecordsTest, AnEmptyUploadStillGoesOutAndReportsTheReply) {
  service->setBusCardReply(kUpload, {.success = false});
  ErrorRecorder seen;
  // Neither the empty card nor the empty list is refused beforehand, unlike the empty texts of the
  // phone operations; the outcome is whatever the service replies.
  cloud->uploadDealList(PayCity::jilin(), "", {}, seen.callback());
  settle();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].args.at("records"), "0");
  ASSERT_EQ(seen.count(), 1u);
  expectNetworkError(std::get<0>(seen.first().args), "");
}

TEST_F(PayCloudRecordsTest, AnswersReachTheApplicationOnPayQueueOnceEvenAfterTheCloudIsGone) {
  // Each answer is delivered twice, yet every callback may run only once.
  service->setDelivery(Delivery::twice);
  service->setBusCardReply(kUpload, {.success = false, .msg = "稍后再试"});
  DealRecorder downloaded;
  ErrorRecorder uploaded;
  cloud->dealInfoListFromNetwork(PayCity::zhengzhou(), kCard, std::nullopt, downloaded.callback());
  cloud->uploadDealList(PayCity::zhengzhou(), kCard, {{at(1), 1, DealType::recharge}}, uploaded.callback());
  // Both calls must have run on the queue before the cloud goes, so that what follows tests late
  // answers and not lost calls.
  ASSERT_TRUE(flushed(queue));
  cloud.reset();
  settle();
  ASSERT_EQ(downloaded.count(), 1u);
  ASSERT_EQ(uploaded.count(), 1u);
  // The application may rely on payQueue for these two operations, even once the cloud is gone.
  EXPECT_EQ(downloaded.first().site.queueLabel, kPayQueueLabel);
  EXPECT_EQ(uploaded.first().site.queueLabel, kPayQueueLabel);
  expectNetworkError(std::get<0>(uploaded.first().args), "稍后再试");
}

TEST(RecordTypeText, IsReadBackExactly) {
  // remoteConsumption is missing because it shares its text with localConsumption and cannot be
  // read back as itself.
  for (const auto type : {DealType::recharge, DealType::localConsumption, DealType::openCard}) {
    EXPECT_EQ(Record::dealType(Record::typeText(type)), type);
  }
  EXPECT_EQ(Record::typeText(DealType::remoteConsumption), "CONSUME");
  // Case and trailing blanks count, and unknown text gives none. The fallback to recharge seen in
  // downloads is thus not made by dealType.
  for (const auto* text : {"", "topup", "TOPUP ", "REFUND"}) EXPECT_EQ(Record::dealType(text), std::nullopt) << text;
}

}  // namespace
}  // namespace queldapay::testing
