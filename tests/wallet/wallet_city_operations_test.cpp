/*
 * Checks how the server's city records turn into card information and how the city lists reach the
 * caller in both clouds. The first part calls the conversion directly with records built by hand,
 * so it needs neither service nor queue. The second part sets an answer, calls the list
 * operations, and reads the recorders after settle(). Supported cities keep the state given in
 * their records, while opened cities are all reported as installed with normal stock.
 * Recommendations make no request and answer with an error.
 */
#include "wallet/wallet_city_operations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "queldapay/city/pay_city_lingnantong.h"
#include "sim/sim_wallet_city_service.h"
#include "support/wallet_cloud_fixture.h"

namespace queldapay::testing {
namespace {

using Cities = QLServiceWalletCityAPI::BUSCardCities;
using CardList = std::optional<std::vector<PayCityCardInfo>>;

// Sets only the ID and leaves the rest as the simulated record starts out. The test of the
// defaults depends on that.
std::shared_ptr<sim::SimBUSCardCity> cityRecord(std::optional<std::string> id) {
  auto record = std::make_shared<sim::SimBUSCardCity>();
  record->cityID = std::move(id);
  return record;
}

// --- the conversion --------------------------------------------------------------------------------

TEST(GenerateCityInformation, FullRecord) {
  // Taken once, so the same value is compared later. It lies a day back, so a conversion that used
  // the current time instead would be noticed.
  const auto opened = localdate::now() - std::chrono::hours(24);
  auto record = cityRecord("0010");
  record->cityName = "北京";
  record->cardName = "北京一卡通";
  record->hasSubCity = true;
  record->serviceScope = "全市公交地铁";
  record->openTime = opened;
  record->tamsaCardStatus = 2;
  record->cardID = "31104910";
  record->unopenedImgUrl = "https://img.example.com/bj.png";
  record->openedImgUrl = "https://img.example.com/bj-on.png?v=2";
  record->orderID = "order-7";
  record->cardStatus = 1;

  const auto cards = PayHalcyCloud::generateCityInformation({record});
  ASSERT_EQ(cards.size(), 1u);
  const auto& card = cards[0];
  EXPECT_EQ(card.city, PayCity::beijin());
  EXPECT_EQ(card.cityName, "北京");
  EXPECT_EQ(card.name, "北京一卡通");
  // Comes from hasSubCity.
  EXPECT_TRUE(card.isParentCity);
  EXPECT_EQ(card.serviceScope, "全市公交地铁");
  EXPECT_EQ(card.openTime, opened);
  EXPECT_EQ(card.number, "31104910");
  EXPECT_EQ(card.image, "https://img.example.com/bj.png");
  EXPECT_EQ(card.activeImage, "https://img.example.com/bj-on.png?v=2");
  EXPECT_EQ(card.orderNum, "order-7");
  // Two fields make up the state: cardStatus 1 gives install, tamsaCardStatus 2 gives low stock.
  EXPECT_EQ(card.state, CardState::install(CardStockState::low));
  EXPECT_EQ(card.type, CardType::busCard);
}

TEST(GenerateCityInformation, RecordWithOnlyItsCityKeepsEveryDefault) {
  // Absent names and scope become empty text, whereas time, number, images and order stay absent.
  // Callers can therefore tell a missing image from one that was given.
  const auto cards = PayHalcyCloud::generateCityInformation({cityRecord("0512")});
  ASSERT_EQ(cards.size(), 1u);
  const auto& card = cards[0];
  EXPECT_EQ(card.city, PayCity::suzhou());
  EXPECT_EQ(card.cityName, "");
  EXPECT_EQ(card.name, "");
  EXPECT_FALSE(card.isParentCity);
  EXPECT_EQ(card.serviceScope, "");
  EXPECT_FALSE(card.openTime);
  EXPECT_FALSE(card.number);
  EXPECT_FALSE(card.image);
  EXPECT_FALSE(card.activeImage);
  EXPECT_FALSE(card.orderNum);
  EXPECT_EQ(card.state, CardState::normal(CardStockState::normal));
  EXPECT_EQ(card.type, CardType::busCard);
}

TEST(GenerateCityInformation, SkipsUnusableRecordsAndKeepsOrderAndDuplicates) {
  // Dropped are the absent ID, the unknown 9999, the null record, the empty ID, and "0010 ", whose
  // trailing blank spoils an otherwise known code. What is left is 0755, 0023 and 0755 again, in
  // that order, as repeats are not merged.
  const auto cards = PayHalcyCloud::generateCityInformation(
      {cityRecord("0755"), cityRecord(std::nullopt), cityRecord("9999"), nullptr, cityRecord(""),
       cityRecord("0010 "), cityRecord("0023"), cityRecord("0755")});
  std::vector<PayCity> cities;
  for (const auto& card : cards) cities.push_back(card.city);
  EXPECT_EQ(cities, (std::vector<PayCity>{PayCity::shenzheng(), PayCity::chongqing(), PayCity::shenzheng()}));
  EXPECT_TRUE(PayHalcyCloud::generateCityInformation({}).empty());
}

TEST(GenerateCityInformation, LingnantongSubCitiesByTheirCodes) {
  // Four codes that share one card. Each becomes a Lingnantong city with its own sub-city, for
  // example 0757 with foushan.
  const auto cards = PayHalcyCloud::generateCityInformation(
      {cityRecord("0020"), cityRecord("0757"), cityRecord("0768"), cityRecord("0576")});
  std::vector<PayCity> cities;
  for (const auto& card : cards) cities.push_back(card.city);
  EXPECT_EQ(cities, (std::vector<PayCity>{PayCity::lingnantong(CityLingnantong::guangzhou),
                                          PayCity::lingnantong(CityLingnantong::foushan),
                                          PayCity::lingnantong(CityLingnantong::chaozhou),
                                          PayCity::lingnantong(CityLingnantong::taizhou)}));
}

TEST(GenerateCityInformation, EveryCardStateAndStockCode) {
  // The first code is unsigned and the second signed, so only the stock code can be negative.
  struct Case {
    std::uint64_t cardStatus;
    std::int64_t tamsaCardStatus;
    CardState expected;
  };
  // For the card, 1 is install, 3 is abnormal and the other values tried are normal. For the
  // stock, 1 is offline, 2 is low and the rest are normal. So {3, 1} gives abnormal and offline,
  // while {4, 1} falls back to normal but keeps offline. The last row uses the extremes of both
  // types, which must take the fallback as well.
  const std::vector<Case> cases = {
      {0, 0, CardState::normal(CardStockState::normal)},
      {1, 0, CardState::install(CardStockState::normal)},
      {2, 2, CardState::normal(CardStockState::low)},
      {3, 1, CardState::abnormal(CardStockState::offline)},
      {1, 2, CardState::install(CardStockState::low)},
      {4, 1, CardState::normal(CardStockState::offline)},
      {1, 5, CardState::install(CardStockState::normal)},
      {3, -1, CardState::abnormal(CardStockState::normal)},
      {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min(),
       CardState::normal(CardStockState::normal)},
  };
  for (const auto& c : cases) {
    auto record = cityRecord("0027");
    record->cardStatus = c.cardStatus;
    record->tamsaCardStatus = c.tamsaCardStatus;
    const auto cards = PayHalcyCloud::generateCityInformation({record});
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].state, c.expected) << c.cardStatus << "/" << c.tamsaCardStatus;
  }
}

TEST(GenerateCityInformation, ImageTextsThatAreNoURLGiveNoImage) {
  struct Case {
    std::string text;
    bool isURL;
  };
  // Rejected are empty text, a raw blank, a character outside ASCII, a percent sign without two
  // hex digits after it (%zz, and %4 at the end), a second #, and braces. A blank written as %20
  // is accepted.
  const std::vector<Case> cases = {
      {"https://img.example.com/a.png", true},
      {"cards/a.png", true},  // a relative reference is still a URL
      {"https://img.example.com/a%20b.png#top", true},
      {"", false},
      {"https://img.example.com/a b.png", false},
      {"https://img.example.com/卡.png", false},
      {"https://img.example.com/%zz.png", false},
      {"https://img.example.com/a.png%4", false},
      {"https://img.example.com/a.png#x#y", false},
      {"https://img.example.com/{a}.png", false},
  };
  for (const auto& c : cases) {
    auto record = cityRecord("0029");
    // The same text goes into both image fields, so the rule is checked for each of them.
    record->unopenedImgUrl = c.text;
    record->openedImgUrl = c.text;
    const auto cards = PayHalcyCloud::generateCityInformation({record});
    // A bad image text costs only the image; the card itself stays in the list.
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].image.has_value(), c.isURL) << c.text;
    EXPECT_EQ(cards[0].activeImage.has_value(), c.isURL) << c.text;
  }
}

// --- the two operations, in both clouds --------------------------------------------------------------

enum class Cloud { tamsa, halcy };

// Forwards each operation to the cloud named by the parameter. No expectation below depends on the
// cloud, so both must behave alike here.
class CityListTest : public WalletCloudTest, public ::testing::WithParamInterface<Cloud> {
 protected:
  void supportCityList(const std::string& deviceID, PayCityCardListCallback callback) {
    if (GetParam() == Cloud::tamsa) {
      tamsa->supportCityList(deviceID, std::move(callback));
    } else {
      halcy->supportCityList(deviceID, std::move(callback));
    }
  }
  void openedCityList(const std::string& deviceID, PayCityCardListCallback callback) {
    if (GetParam() == Cloud::tamsa) {
      tamsa->openedCityList(deviceID, std::move(callback));
    } else {
      halcy->openedCityList(deviceID, std::move(callback));
    }
  }
  void queryRecommondCardInfoList(const Coordinate& at, PayCityRecommendationCallback callback) {
    if (GetParam() == Cloud::tamsa) {
      tamsa->queryRecommondCardInfoList(at, std::move(callback));
    } else {
      halcy->queryRecommondCardInfoList(at, std::move(callback));
    }
  }

  // A default answer counts as a success, so only its list needs to be set.
  static sim::SimWalletCityService::CityListAnswer answerWith(Cities cities) {
    sim::SimWalletCityService::CityListAnswer answer;
    answer.cities = std::move(cities);
    return answer;
  }
};

INSTANTIATE_TEST_SUITE_P(BothClouds, CityListTest, ::testing::Values(Cloud::tamsa, Cloud::halcy),
                         [](const auto& info) { return info.param == Cloud::tamsa ? "Tamsa" : "Halcy"; });

TEST_P(CityListTest, SupportedCitiesRequestFromTheQueueAndAnswerOnIt) {
  // The Halcy object has a device ID of its own. A different value there shows that the request
  // uses the argument instead.
  halcy->deviceID = "not-this-one";
  auto record = cityRecord("0371");
  record->cardStatus = 3;
  record->tamsaCardStatus = 1;
  // 1234 belongs to no known city, so one card comes out of two records.
  service->setSupportCityAnswer(answerWith({record, cityRecord("1234")}));
  service->setDelivery(sim::Delivery::otherThread);
  Recorder<CardList, std::optional<PayError>> done;

  supportCityList("device-1", done.callback());
  settle();

  const auto request = onlyRequest("busCard_cityWithDeviceID");
  EXPECT_EQ(request.args, (std::map<std::string, std::string>{{"deviceID", "device-1"}}));
  EXPECT_EQ(request.queueLabel, kWalletQueueLabel);
  ASSERT_EQ(done.count(), 1u);
  // The service answered on another thread, so this label shows that the result was carried back
  // to the queue.
  EXPECT_EQ(done.first().site.queueLabel, kWalletQueueLabel);
  const auto cards = done.arg<0>();
  ASSERT_TRUE(cards);
  ASSERT_EQ(cards->size(), 1u);
  EXPECT_EQ((*cards)[0].city, PayCity::zhengzhou());
  EXPECT_EQ((*cards)[0].state, CardState::abnormal(CardStockState::offline));
  EXPECT_FALSE(done.arg<1>());
}

TEST_P(CityListTest, OpenedCitiesAreAllInstalledWithNormalStock) {
  // Both records carry states that the conversion would report as something else: 1 and 2 as
  // install with low stock, 3 and 1 as abnormal and offline. The opened list must override both.
  auto installed = cityRecord("0010");
  installed->cardStatus = 1;
  installed->tamsaCardStatus = 2;
  auto abnormal = cityRecord("0757");
  abnormal->cardStatus = 3;
  abnormal->tamsaCardStatus = 1;
  service->setOpenedCityAnswer(answerWith({installed, abnormal}));
  service->setDelivery(sim::Delivery::otherThread);
  Recorder<CardList, std::optional<PayError>> done;

  openedCityList("device-2", done.callback());
  settle();

  const auto request = onlyRequest("busCardsBinding_openedCitiesWithDeviceID");
  EXPECT_EQ(request.args.at("deviceID"), "device-2");
  EXPECT_EQ(request.queueLabel, kWalletQueueLabel);
  ASSERT_EQ(done.count(), 1u);
  EXPECT_EQ(done.first().site.queueLabel, kWalletQueueLabel);
  const auto cards = done.arg<0>();
  ASSERT_TRUE(cards);
  ASSERT_EQ(cards->size(), 2u);
  EXPECT_EQ((*cards)[1].city, PayCity::lingnantong(CityLingnantong::foushan));
  for (const auto& card : *cards) EXPECT_EQ(card.state, CardState::install(CardStockState::normal));
}

TEST_P(CityListTest, TheSupportedListAloneIsPrintedAndOnlyWithDebugPrinting) {
  // The first round runs with printing off and must leave the count at zero, so the count after
  // the second round belongs to that round alone.
  supportCityList("d", [](auto, auto) {});
  openedCityList("d", [](auto, auto) {});
  settle();
  EXPECT_EQ(service->printCURLCount(), 0);

  PayTransmit::shared().setDebugPrinting(true);
  supportCityList("d", [](auto, auto) {});
  openedCityList("d", [](auto, auto) {});
  settle();
  // Two requests but one print, the supported list's.
  EXPECT_EQ(service->printCURLCount(), 1);
}

TEST_P(CityListTest, RefusedReplies) {
  // Runs once with a message and once without one; the absent message must come out as empty text.
  for (const auto& msg : {std::optional<std::string>("设备未注册"), std::optional<std::string>()}) {
    sim::SimWalletCityService::CityListAnswer refused;
    refused.success = false;
    refused.msg = msg;
    // A refused answer may still hold a usable list. The city in it must not reach either caller.
    refused.cities = Cities{cityRecord("0010")};
    service->setSupportCityAnswer(refused);
    service->setOpenedCityAnswer(refused);
    Recorder<CardList, std::optional<PayError>> supported;
    Recorder<CardList, std::optional<PayError>> opened;

    supportCityList("d", supported.callback());
    openedCityList("d", opened.callback());
    settle();

    ASSERT_EQ(supported.count(), 1u);
    ASSERT_EQ(opened.count(), 1u);
    ASSERT_TRUE(supported.arg<0>());
    EXPECT_TRUE(supported.arg<0>()->empty());  // an empty list beside the error
    EXPECT_FALSE(opened.arg<0>());             // no list at all
    // A refusal is reported as a network error in both operations, although their lists differ.
    expectNetworkError(supported.arg<1>(), msg.value_or(""));
    expectNetworkError(opened.arg<1>(), msg.value_or(""));
  }
}

TEST_P(CityListTest, SuccessWithoutAListIsAnEmptyList) {
  sim::SimWalletCityService::CityListAnswer empty;
  // Set explicitly, so the test does not depend on what the answer holds by default.
  empty.cities = std::nullopt;
  service->setSupportCityAnswer(empty);
  service->setOpenedCityAnswer(empty);
  Recorder<CardList, std::optional<PayError>> supported;
  Recorder<CardList, std::optional<PayError>> opened;

  supportCityList("d", supported.callback());
  openedCityList("d", opened.callback());
  settle();

  for (const auto* done : {&supported, &opened}) {
    ASSERT_EQ(done->count(), 1u);
    // An absent list in a successful answer becomes a present, empty one. For the opened cities
    // this sets it apart from a refusal, which gives no list.
    ASSERT_TRUE(done->arg<0>());
    EXPECT_TRUE(done->arg<0>()->empty());
    EXPECT_FALSE(done->arg<1>());
  }
}

TEST_P(CityListTest, AnAnswerGivenTwiceCallsBackOnce) {
  // Each answer is given twice; the second has to be dropped, or the caller would receive its list
  // again.
  service->setDelivery(sim::Delivery::twice);
  Recorder<CardList, std::optional<PayError>> supported;
  Recorder<CardList, std::optional<PayError>> opened;

  supportCityList("d", supported.callback());
  openedCityList("d", opened.callback());
  settle();

  EXPECT_EQ(supported.count(), 1u);
  EXPECT_EQ(opened.count(), 1u);
}

TEST_P(CityListTest, WithoutAServiceObjectTheCallbackSaysSo) {
  // Without a service object no answer can come, so each operation must produce the error itself.
  PayTransmit::shared().setNfcService(nullptr);
  Recorder<CardList, std::optional<PayError>> supported;
  Recorder<CardList, std::optional<PayError>> opened;

  supportCityList("d", supported.callback());
  openedCityList("d", opened.callback());
  settle();

  ASSERT_EQ(supported.count(), 1u);
  ASSERT_EQ(opened.count(), 1u);
  // The callback keeps to the wallet queue even though no request could be made.
  EXPECT_EQ(supported.first().site.queueLabel, kWalletQueueLabel);
  EXPECT_EQ(supported.arg<1>()->kind(), PayError::Kind::networkError);
  EXPECT_EQ(opened.arg<1>()->kind(), PayError::Kind::networkError);
  // The error brings a text of its own, unlike a refusal without a message, whose text is empty.
  EXPECT_FALSE(supported.arg<1>()->msg().empty());
}

TEST_P(CityListTest, RecommendationsAreNotOfferedAndSaySoOnce) {
  Recorder<std::optional<PayCityRecommendation>, std::optional<PayError>> done;

  queryRecommondCardInfoList(Coordinate{39.9, 116.4}, done.callback());
  settle();

  // Nothing is asked of the service: the coordinate is taken and the error is given without a
  // request.
  EXPECT_TRUE(service->requests().empty());
  ASSERT_EQ(done.count(), 1u);
  EXPECT_EQ(done.first().site.queueLabel, kWalletQueueLabel);
  EXPECT_FALSE(done.arg<0>());
  // The reason sits in the wrapped platform error under "msg"; the test looks for a part of the
  // text, so the rest of the wording may change.
  const auto platform = wrappedPlatformError(done.arg<1>());
  EXPECT_EQ(platform.domain, "queldapay");
  EXPECT_NE(platform.userInfo.at("msg").find("not offered"), std::string::npos);
}

}  // namespace
}  // namespace queldapay::testing
