/*
 * Exercises the two agreement operations, fetching the one for a city's card and confirming one by
 * its ID, in both clouds against the simulated service. A test sets up the answer or its delivery,
 * calls the operation, and lets settle() drain the work before it reads the recorder, because the
 * requests leave from the wallet queue. Matching, errors and requests are the same for both
 * clouds. They differ in the thread a fetch answers on and in the thread that reads the city
 * catalog.
 */
#include <gtest/gtest.h>

#include <future>

#include "queldapay/city/pay_city_lingnantong.h"
#include "sim/sim_wallet_city_service.h"
#include "support/wallet_cloud_fixture.h"

namespace queldapay::testing {
namespace {

using Protocols = QLServiceWalletCityAPI::WalletProtocols;
using FetchRecorder = Recorder<std::shared_ptr<PayServiceProtocol>, std::optional<PayError>>;

// Any field can be made absent, to stand for an incomplete record. Title and content have
// defaults, so tests about matching need to give only the name and the ID.
std::shared_ptr<sim::SimWalletProtocol> agreement(std::optional<std::string> serviceName, std::optional<std::string> id,
                                                  std::optional<std::string> title = "服务协议",
                                                  std::optional<std::string> content = "https://a.example/p") {
  auto record = std::make_shared<sim::SimWalletProtocol>();
  record->serviceName = std::move(serviceName);
  record->protocolID = std::move(id);
  record->title = std::move(title);
  record->content = std::move(content);
  return record;
}

enum class Cloud { tamsa, halcy };

// Sends each operation to the cloud named by the parameter, so one test body covers both.
class AgreementTest : public WalletCloudTest, public ::testing::WithParamInterface<Cloud> {
 protected:
  void fetchProtocol(const PayCity& city, PayServiceProtocolCallback callback) {
    if (GetParam() == Cloud::tamsa) {
      tamsa->fetchProtocol(city, std::move(callback));
    } else {
      halcy->fetchProtocol(city, std::move(callback));
    }
  }
  void configProtocol(const std::string& id, PayErrorCallback callback) {
    if (GetParam() == Cloud::tamsa) {
      tamsa->configProtocol(id, std::move(callback));
    } else {
      halcy->configProtocol(id, std::move(callback));
    }
  }

  // By default the reply is accepted. The code has to be exactly "0000": the refusal test shows
  // that "0" and "0000 " are turned down.
  void answerAgreements(std::optional<Protocols> protocols, std::optional<std::string> code = "0000",
                        std::optional<std::string> msg = "ok") {
    service->setProtocolAnswer({std::move(code), std::move(msg), std::move(protocols)});
  }

  // Fetches for the city and returns the one call of the callback.
  FetchRecorder::Call fetch(const PayCity& city) {
    FetchRecorder done;
    fetchProtocol(city, done.callback());
    settle();
    // An EXPECT, because an ASSERT returns without a value and cannot be used in a function that
    // returns one. first() relies on there having been a call.
    EXPECT_EQ(done.count(), 1u);
    return done.first();
  }
};

INSTANTIATE_TEST_SUITE_P(BothClouds, AgreementTest, ::testing::Values(Cloud::tamsa, Cloud::halcy),
                         [](const auto& info) { return info.param == Cloud::tamsa ? "Tamsa" : "Halcy"; });

TEST_P(AgreementTest, FirstAgreementOfTheCitysCardFromTheQueue) {
  // The city's card is BMAC. The SZT record is passed over, p-1 is the first match and wins over
  // p-2, and a record without a name does not match.
  answerAgreements(Protocols{agreement("SZT", "p-szt"), agreement("BMAC", "p-1", "北京一卡通服务协议", "https://a/1"),
                             agreement("BMAC", "p-2"), agreement(std::nullopt, "p-3")});

  const auto call = fetch(PayCity::beijin());

  const auto request = onlyRequest("wallet_protocolWithTamsaCardName");
  EXPECT_EQ(request.args, (std::map<std::string, std::string>{{"tamsaCardName", "BMAC"}}));
  EXPECT_EQ(request.queueLabel, kWalletQueueLabel);
  const auto& [found, error] = call.args;
  ASSERT_TRUE(found);
  EXPECT_EQ(found->identifier(), "p-1");
  EXPECT_EQ(found->title(), "北京一卡通服务协议");
  EXPECT_EQ(found->url(), "https://a/1");
  EXPECT_FALSE(error);
}

TEST_P(AgreementTest, NoAgreementForTheCardIsNoError) {
  // Names are compared exactly: another card, lower case and a trailing blank all miss. The other
  // replies are an empty list, no list, and a list with a null record, which must be skipped
  // without being read.
  const std::vector<std::optional<Protocols>> replies = {
      Protocols{agreement("SZT", "p-szt"), agreement("bmac", "p-lower"), agreement("BMAC ", "p-blank")},
      Protocols{},
      std::nullopt,
      Protocols{nullptr, agreement(std::nullopt, "p-none")},
  };
  for (const auto& reply : replies) {
    answerAgreements(reply);
    const auto [found, error] = fetch(PayCity::beijin()).args;
    EXPECT_FALSE(found);
    EXPECT_FALSE(error);
  }
}

TEST_P(AgreementTest, ACardWithoutATamsaNameMatchesOnlyAnEmptyServiceName) {
  // Chongqing's card has no Tamsa name, so empty text is both sent and compared. An absent service
  // name does not count as empty: p-absent comes first and is still passed over for p-empty.
  answerAgreements(Protocols{agreement(std::nullopt, "p-absent"), agreement("CQ", "p-cq"), agreement("", "p-empty")});

  const auto [found, error] = fetch(PayCity::chongqing()).args;

  EXPECT_EQ(onlyRequest("wallet_protocolWithTamsaCardName").args.at("tamsaCardName"), "");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->identifier(), "p-empty");
  EXPECT_FALSE(error);
}

TEST_P(AgreementTest, AKeptAgreementWithoutItsTextsHasEmptyOnes) {
  // The service name alone decides the match. A record without ID, title and content is kept, and
  // its absent texts become empty ones.
  answerAgreements(Protocols{agreement("LNT", std::nullopt, std::nullopt, std::nullopt)});

  const auto [found, error] = fetch(PayCity::lingnantong(CityLingnantong::foushan)).args;

  ASSERT_TRUE(found);
  EXPECT_EQ(found->identifier(), "");
  EXPECT_EQ(found->title(), "");
  EXPECT_EQ(found->url(), "");
}

TEST_P(AgreementTest, RefusedRepliesOfBothOperations) {
  struct Case {
    std::optional<std::string> code;
    std::optional<std::string> msg;
  };
  // Exactly "-1" is a network error that carries the msg. Every other code here, an absent one
  // included, is a refusal with platform code 2 that carries both code and msg, absent ones as
  // empty text.
  const std::vector<Case> cases = {{"-1", std::nullopt}, {"-1", "timeout"}, {"1001", "no such card"},
                                   {std::nullopt, "x"}, {"0000 ", std::nullopt}, {"0", "m"}};
  for (const auto& c : cases) {
    // The refused reply still holds a matching agreement, so finding none shows that the code is
    // judged before the list.
    answerAgreements(Protocols{agreement("BMAC", "p-1")}, c.code, c.msg);
    service->setConfirmAnswer({c.code, c.msg});
    Recorder<std::optional<PayError>> confirm;
    configProtocol("p-1", confirm.callback());
    // The settle() inside fetch() also completes the confirmation started just before, so its
    // recorder can be read below.
    const auto [found, fetchError] = fetch(PayCity::beijin()).args;

    ASSERT_EQ(confirm.count(), 1u);
    const auto confirmError = confirm.arg<0>();
    EXPECT_FALSE(found);
    if (c.code == "-1") {
      expectNetworkError(fetchError, c.msg.value_or(""));
      expectNetworkError(confirmError, c.msg.value_or(""));
    } else {
      expectRefused(fetchError, 2, c.code.value_or(""), c.msg.value_or(""));
      expectRefused(confirmError, 2, c.code.value_or(""), c.msg.value_or(""));
    }
  }
}

TEST_P(AgreementTest, ConfirmationSendsTheIDFromTheQueueAndAnswersOnTheReplyThread) {
  service->setDelivery(sim::Delivery::otherThread);
  Recorder<std::optional<PayError>> done;

  configProtocol("agreement-0010", done.callback());
  settle();

  const auto request = onlyRequest("wallet_confirmProtocolWithID");
  EXPECT_EQ(request.args, (std::map<std::string, std::string>{{"protocolID", "agreement-0010"}}));
  // The request leaves from the queue although the answer stays on the thread that brought it;
  // confirming makes no second hop.
  EXPECT_EQ(request.queueLabel, kWalletQueueLabel);
  ASSERT_EQ(done.count(), 1u);
  EXPECT_FALSE(done.arg<0>());
  EXPECT_EQ(done.first().site.queueLabel, "");  // the service object's thread, not the queue
}

TEST_P(AgreementTest, FetchAnswersOnTheThreadItsCloudNames) {
  service->setDelivery(sim::Delivery::otherThread);
  answerAgreements(Protocols{agreement("WHT", "p-wh")});

  const auto call = fetch(PayCity::wuhan());

  EXPECT_EQ(std::get<0>(call.args)->identifier(), "p-wh");
  // Tamsa carries the answer back to the wallet queue. Halcy calls back on the service's own
  // thread, whose label is empty.
  EXPECT_EQ(call.site.queueLabel, GetParam() == Cloud::tamsa ? kWalletQueueLabel : "");
}

TEST_P(AgreementTest, AnswersGivenTwiceCallBackOnce) {
  // The second call of each completion must be ignored, or the caller would be told twice.
  service->setDelivery(sim::Delivery::twice);
  FetchRecorder fetched;
  Recorder<std::optional<PayError>> confirmed;

  fetchProtocol(PayCity::beijin(), fetched.callback());
  configProtocol("p", confirmed.callback());
  settle();

  EXPECT_EQ(fetched.count(), 1u);
  EXPECT_EQ(confirmed.count(), 1u);
}

TEST_P(AgreementTest, WithoutAServiceObjectTheCallbacksSaySo) {
  // With no service object nobody would call the completions, so the operations have to report a
  // network error themselves, once each.
  PayTransmit::shared().setNfcService(nullptr);
  FetchRecorder fetched;
  Recorder<std::optional<PayError>> confirmed;

  fetchProtocol(PayCity::beijin(), fetched.callback());
  configProtocol("p", confirmed.callback());
  settle();

  ASSERT_EQ(fetched.count(), 1u);
  ASSERT_EQ(confirmed.count(), 1u);
  EXPECT_EQ(fetched.arg<1>()->kind(), PayError::Kind::networkError);
  EXPECT_EQ(confirmed.arg<0>()->kind(), PayError::Kind::networkError);
}

// The Tamsa cloud reads the catalog before it leaves the caller's thread, the Halcy cloud only on the
// queue: seen through the current Lingnantong sub-city, which a catalog read of such a city sets.
TEST_P(AgreementTest, WhereTheCatalogIsRead) {
  std::promise<void> release;
  // Holds the queue until release is set. Whatever happens before that was done on the calling
  // thread.
  queue.async([gate = release.get_future().share()] { gate.wait(); });
  // A starting value that differs from the city fetched below, so that a catalog read becomes
  // visible.
  PayCityLingnantong::setCity(CityLingnantong::guangzhou);

  fetchProtocol(PayCity::lingnantong(CityLingnantong::zhuhai), [](auto, auto) {});
  // Has to be read while the queue is still held. Afterwards the Halcy read could have run too,
  // and the clouds would look alike.
  const auto atReturn = PayCityLingnantong::city();
  // Must come before settle(), which would otherwise wait on a queue that cannot move.
  release.set_value();
  settle();

  EXPECT_EQ(atReturn, GetParam() == Cloud::tamsa ? CityLingnantong::zhuhai : CityLingnantong::guangzhou);
  EXPECT_EQ(onlyRequest("wallet_protocolWithTamsaCardName").args.at("tamsaCardName"), "LNT");
}

}  // namespace
}  // namespace queldapay::testing
