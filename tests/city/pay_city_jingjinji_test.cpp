#include "queldapay/city/pay_city_jingjinji.h"

#include "city/card_id_request.h"
#include "city/pair_balance_reader_tests.h"
#include "sim/applets/jingjinji_applet.h"
#include "support/patience.h"

namespace queldapay::testing {
namespace {

struct JingjinjiTraits {
  using Reader = PayCityJingjinji;
  static sim::SimApplet applet() { return sim::jingjinjiApplet(); }
  static constexpr std::uint16_t directory = 0xADFA;
  static constexpr std::int64_t balance = 4460;
  static void prepare(sim::SimService& service) {
    service.setCardIDAnswer(sim::jingjinjiCardNumber, {.cardID = sim::jingjinjiCardID});
  }
  // The number shown is the server's card ID, not the card's own.
  static std::string number() { return sim::jingjinjiCardID; }
  static PayDate startDate() { return day(2022, 3, 1); }
  static PayDate validity() { return day(2032, 2, 29); }
  static std::vector<DealInfo> trips() {
    return {{at(2024, 6, 20, 7, 59, 59), 300, DealType::localConsumption},
            {at(2024, 6, 19, 18, 45, 12), 400, DealType::localConsumption},
            {at(2024, 6, 19, 18, 40, 0), 5000, DealType::recharge}};
  }
  static std::vector<DealInfo> topUps() { return {{at(2024, 6, 19, 18, 40, 0), 5000, DealType::recharge}}; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Jingjinji, PairBalanceReaderTest, JingjinjiTraits);

class PayCityJingjinjiTest : public SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(sim::jingjinjiApplet());
    detail::CardIDRequest::setTimeout(patienceSeconds());
  }
  void TearDown() override {
    detail::CardIDRequest::setTimeout(detail::CardIDRequest::defaultTimeout);
    PayTransmit::shared().setDebugPrinting(false);
    SimBandTest::TearDown();
  }
  void setCardFileNumber(std::string_view bytes10To19) {
    band->updateApplet(PayCityJingjinji::aid(), [&](sim::SimApplet& a) {
      a.directories.at(0xADFA).binaryFiles[0x15] =
          sim::cardFile(sim::placed({}, 10, h(bytes10To19)), "20220301", "20320229");
    });
  }

  PayCityJingjinji reader;
};

TEST_F(PayCityJingjinjiTest, AsksTheServerWithTheCardFileNumberTheLowerCaseAidAndCity9005) {
  setCardFileNumber("0190442013579BDF0246");
  (void)reader.getCardInformation();
  const auto sent = service->requests("wallet_cardIDWithCityID");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].args.at("cardNumber"), "190442013579bdf0246");
  EXPECT_EQ(sent[0].args.at("aid"), "a00000063201010510009156000014a1");
  EXPECT_EQ(sent[0].args.at("cityID"), "9005");
  EXPECT_EQ(sent[0].thread, std::this_thread::get_id());
}

TEST_F(PayCityJingjinjiTest, AnAnswerWithoutACardIDGivesTheEmptyNumberWithDatesAndBalance) {
  const sim::SimService::Answer answers[] = {
      {.code = "0000", .cardID = std::nullopt},
      {.code = "1001", .cardID = sim::jingjinjiCardID},
      {.code = std::nullopt, .cardID = sim::jingjinjiCardID},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.code.value_or("no code"));
    service->setCardIDAnswer(sim::jingjinjiCardNumber, answer);
    const auto info = reader.getCardInformation();
    EXPECT_EQ(info.number, "");
    EXPECT_EQ(info.balance, 4460);
    EXPECT_EQ(info.startDate, day(2022, 3, 1));
    EXPECT_EQ(info.validity, day(2032, 2, 29));
  }
}

TEST_F(PayCityJingjinjiTest, NoAnswerInTimeIsATimeoutAfterTheBalanceWasRead) {
  service->setDelivery(sim::Delivery::never);
  detail::CardIDRequest::setTimeout(0.01);
  EXPECT_EQ(thrown([&] { (void)reader.getCardInformation(); }).kind(), PayError::Kind::timeout);
  EXPECT_EQ(sentCommands().back(), h("805C030204"));
}

TEST_F(PayCityJingjinjiTest, AFailedBalanceIsRaisedBeforeTheServerIsAsked) {
  band->cannedReply(h("805C030204"), h("6985"));
  const auto e = thrown([&] { (void)reader.getCardInformation(); });
  EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
  EXPECT_EQ(e.response(), h("6985"));
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(PayCityJingjinjiTest, TheRequestPrintsItselfOnceOnlyWithDebugPrintingOn) {
  service->setCardIDAnswer(sim::jingjinjiCardNumber, {.cardID = sim::jingjinjiCardID});
  (void)reader.getCardInformation();
  EXPECT_EQ(service->printCURLCount(), 0);

  PayTransmit::shared().setDebugPrinting(true);
  (void)reader.getCardInformation();
  EXPECT_EQ(service->printCURLCount(), 1);

  // A host that returns no request object still gets its answer read.
  service->setReturnsNoRequest(true);
  EXPECT_EQ(reader.getCardInformation().number, sim::jingjinjiCardID);
  EXPECT_EQ(service->printCURLCount(), 1);
}

}  // namespace
}  // namespace queldapay::testing
