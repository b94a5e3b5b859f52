/*
 * Checks how a card number is exchanged for a card ID through the service object. The fixture
 * installs a new SimService in the shared PayTransmit, so ask() reaches the simulator; a test sets
 * up the answer or its delivery, calls ask() and then inspects what the service recorded. The last
 * test takes the deferred path instead, where a Deferred scope holds back one reader's question
 * until take() hands it over. Service, timeout and debug printing are shared state that outlives a
 * test, so TearDown puts them back.
 */
#include "city/card_id_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/sim_service.h"
#include "support/patience.h"

namespace queldapay::detail {
namespace {

using sim::Delivery;
using sim::SimService;

class CardIDRequestTest : public ::testing::Test {
 protected:
  // The earlier service is saved before it is replaced; in the other order TearDown would
  // reinstall the test's own service.
  void SetUp() override {
    previous_ = PayTransmit::shared().nfcService();
    PayTransmit::shared().setNfcService(service);
    CardIDRequest::setTimeout(testing::patienceSeconds());
  }
  // Debug printing is switched off although SetUp does not touch it, because the printing test
  // ends with it on.
  void TearDown() override {
    PayTransmit::shared().setDebugPrinting(false);
    PayTransmit::shared().setNfcService(previous_);
    CardIDRequest::setTimeout(CardIDRequest::defaultTimeout);
  }

  std::shared_ptr<SimService> service = std::make_shared<SimService>();

 private:
  std::shared_ptr<QLServiceAPI> previous_;
};

TEST_F(CardIDRequestTest, SendsItsArgumentsFromTheCallingThreadAndTakesAnInlineAnswer) {
  service->setCardIDAnswer("7104923658a03ce1", {.cardID = "10007510"});
  EXPECT_EQ(CardIDRequest::ask({"9156000014010001", "7104923658a03ce1", false}), "10007510");

  const auto sent = service->requests("wallet_cardIDWithCityID");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].args.at("cityID"), "9005");
  EXPECT_EQ(sent[0].args.at("aid"), "9156000014010001");
  EXPECT_EQ(sent[0].args.at("cardNumber"), "7104923658a03ce1");
  EXPECT_EQ(sent[0].thread, std::this_thread::get_id());
}

TEST_F(CardIDRequestTest, AnAnswerWithoutACardIDGivesTheEmptyNumberAndNoError) {
  struct Case {
    const char* name;
    SimService::Answer answer;
    std::string expected;
  };
  // A card ID comes back when the code is exactly "0000" and an ID is present. "00000" has the
  // same numeric value and the same first four digits, yet gives the empty number, so the
  // comparison must cover the whole text.
  const Case cases[] = {
      {"success", {.code = "0000", .cardID = "ID-1"}, "ID-1"},
      {"success with any message", {.code = "0000", .msg = std::nullopt, .cardID = "ID-1"}, "ID-1"},
      {"success without card ID", {.code = "0000", .cardID = std::nullopt}, ""},
      {"other code", {.code = "1001", .cardID = "ID-1"}, ""},
      {"no code", {.code = std::nullopt, .cardID = "ID-1"}, ""},
      {"code differing only in case or length", {.code = "00000", .cardID = "ID-1"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service->setCardIDAnswer("n", c.answer);
    EXPECT_EQ(CardIDRequest::ask({"aid", "n", false}), c.expected);
  }
}

TEST_F(CardIDRequestTest, WithoutAServiceObjectTheNumberIsEmptyAtOnce) {
  PayTransmit::shared().setNfcService(nullptr);
  CardIDRequest::setTimeout(CardIDRequest::defaultTimeout);  // would hang the test if it waited
  EXPECT_EQ(CardIDRequest::ask({"aid", "n", true}), "");
  // The fixture still owns its service after it was uninstalled, so it can show that no request
  // reached it.
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(CardIDRequestTest, TheRequestPrintsItselfOnlyWhenAskedAndDebugPrintingIsOn) {
  struct Case {
    bool asked;
    bool debugPrinting;
    int prints;
  };
  const Case cases[] = {{false, false, 0}, {true, false, 0}, {false, true, 0}, {true, true, 1}};
  int total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "asked " << c.asked << ", debug " << c.debugPrinting);
    PayTransmit::shared().setDebugPrinting(c.debugPrinting);
    (void)CardIDRequest::ask({"aid", "n", c.asked});
    total += c.prints;
    // One service sees all four cases and its count keeps growing, hence the running total: 0, 0,
    // 0, then 1.
    EXPECT_EQ(service->printCURLCount(), total);
  }
}

TEST_F(CardIDRequestTest, NoAnswerEndsInTimeoutAndLeavesNothingForTheNextRequest) {
  service->setCardIDAnswer("n", {.cardID = "ID-1"});
  service->setDelivery(Delivery::never);  // the service keeps the completion, and with it the box
  CardIDRequest::setTimeout(0.01);
  try {
    (void)CardIDRequest::ask({"aid", "n", false});
    FAIL() << "no timeout";
  } catch (const PayError& e) {
    EXPECT_EQ(e.kind(), PayError::Kind::timeout);
    EXPECT_STREQ(e.what(), "timeout: the service object did not answer wallet_cardIDWithCityID in time");
  }

  // The first completion is still held, unanswered. The second request must get its own ID-2,
  // neither blocked by the old one nor given ID-1.
  service->setDelivery(Delivery::inlineCall);
  service->setCardIDAnswer("n", {.cardID = "ID-2"});
  EXPECT_EQ(CardIDRequest::ask({"aid", "n", false}), "ID-2");
}

// A reader whose interface is not its first base: its `this` and the interface pointer that a card
// operation holds are different addresses.
struct OtherBase {
  virtual ~OtherBase() = default;
};
// The polymorphic OtherBase comes first, which places the CityCardApduProtocol part at an offset
// inside the object. The overrides are there to make the class concrete; the test uses
// cardNumber().
class OffsetReader final : public OtherBase, public CityCardApduProtocol {
 public:
  [[nodiscard]] std::string cardNumber(bool printRequest) {
    return CardIDRequest::cardID({"aid", "n", printRequest}, this);
  }
  std::int64_t getBance() override { return 0; }
  std::vector<DealInfo> getDealRecords() override { return {}; }
  std::vector<DealInfo> getRechargeRecords() override { return {}; }
  PayCardInfo getCardInformation() override { return {}; }
  void setDefault(bool /*isDefault*/, const PayCity& /*city*/) override {}
  bool isDefault() override { return false; }
};

// A card operation's scope keeps only its own reader's question for later, the scope opened with the
// pointer the operation holds and the question asked with the reader's `this`; any other reader that
// runs meanwhile on the thread (one the host runs from inside its channel calls) asks at once.
TEST_F(CardIDRequestTest, OnlyTheScopesOwnReaderDefersItsQuestion) {
  service->setCardIDAnswer("n", {.cardID = "ID-1"});
  const auto ownReader = std::make_shared<OffsetReader>();
  const std::shared_ptr<CityCardApduProtocol> held = ownReader;
  // The casts to void pointers matter: comparing the typed pointers would first convert the reader
  // to its base and find them equal.
  ASSERT_NE(static_cast<const void*>(held.get()), static_cast<const void*>(ownReader.get()));
  OffsetReader otherReader;
  CardIDRequest::Deferred deferred(held.get());
  EXPECT_EQ(otherReader.cardNumber(false), "ID-1");
  EXPECT_FALSE(deferred.take().has_value());
  EXPECT_EQ(ownReader->cardNumber(true), "");
  // The count stays at one, the other reader's request. The own reader got an empty number back
  // and sent nothing.
  EXPECT_EQ(service->requests("wallet_cardIDWithCityID").size(), 1u);
  const auto query = deferred.take();
  ASSERT_TRUE(query.has_value());
  EXPECT_EQ(query->cardNumber, "n");
  EXPECT_TRUE(query->printRequest);
}

}  // namespace
}  // namespace queldapay::detail
