/*
 * Checks the Beijing reader against a simulated card and service object. The reading operations
 * select the applet and then its master file; the balance takes the overdraft there and moves to
 * file 1001 for the purse, where both record lists are read as well. Card information reads dates
 * and number under the master file, goes on to the balance, and asks the service for the card ID
 * when the commands are over. The tests pin this order through the band's command log and swap
 * single replies to reach the error paths.
 */
#include "queldapay/city/pay_city_beijin.h"

#include <thread>

#include "city/card_id_request.h"
#include "city/pair_balance_reader_tests.h"
#include "sim/applets/beijin_applet.h"
#include "support/bounded.h"
#include "support/patience.h"

namespace queldapay::testing {
namespace {

const Bytes kSelectApplet = hex::literal("00A40400089156000014010001");
const Bytes kSelectMaster = hex::literal("00A40000023F00");
const Bytes kSelectADF = hex::literal("00A40000021001");
// In READ BINARY the top bit of P1 marks its low five bits as a short file identifier, so 85 is
// file 5, read from offset 5 for four bytes.
const Bytes kOverdraft = hex::literal("00B0850504");
const Bytes kBalance = hex::literal("805C000204");
// Dates and number share file 4: the dates are the eight bytes from offset 18 hex, the number the
// eight from offset 0.
const Bytes kDates = hex::literal("00B0841808");
const Bytes kNumber = hex::literal("00B0840008");

class PayCityBeijinTest : public SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(sim::beijinApplet());
    service->setCardIDAnswer(sim::beijinCardNumber, {.cardID = sim::beijinCardID});
    detail::CardIDRequest::setTimeout(patienceSeconds());
  }
  // GoogleTest runs this after a failed assertion too, so a timeout of 0.01 or debug printing left
  // on does not reach the next test.
  void TearDown() override {
    detail::CardIDRequest::setTimeout(detail::CardIDRequest::defaultTimeout);
    PayTransmit::shared().setDebugPrinting(false);
    SimBandTest::TearDown();
  }
  void changeADF(const std::function<void(sim::SimDirectory&)>& edit) {
    band->updateApplet(PayCityBeijin::aid(), [&](sim::SimApplet& a) { edit(a.directories.at(0x1001)); });
  }

  PayCityBeijin reader;
};

TEST_F(PayCityBeijinTest, BalanceReadsTheOverdraftInTheMasterFileAndThePurseIn1001) {
  EXPECT_EQ(reader.getBance(), 4200);
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectMaster, kOverdraft, kSelectADF, kBalance}));
}

TEST_F(PayCityBeijinTest, BalanceReplies) {
  struct Case {
    const char* overdraft;
    const char* balance;
    std::optional<std::int64_t> value;
    PayError::Kind error = PayError::Kind::errorApduResponse;
    const char* carried = "";
    // Five commands make a full balance: applet, master file, overdraft, 1001, purse. A failed
    // overdraft read stops at three.
    std::size_t commands = 5;
  };
  // Both amounts are four big-endian bytes. An overdraft of 1F4 with an empty purse gives 0 - 500
  // = -500; with 3E8 in the purse both are non-zero, which is an error. FFFFFFFF needs the 64-bit
  // result. The reply 03E89000 is four bytes long but holds two of data, so the status word must
  // not count towards the amount.
  const Case cases[] = {
      {"000000009000", "000003E89000", 1000},
      {"000000009000", "000000009000", 0},
      {"000000009000", "FFFFFFFF9000", 4294967295},  // unsigned, never -1
      {"000001F49000", "000000009000", -500},        // overdrawn: negative, never wrapped
      {"000001F49000", "000003E89000", std::nullopt, PayError::Kind::overdraftBalanceBothValue, "000003E89000"},
      // The purse's status word is tested like every other reply's.
      {"000000009000", "000003E86A82", std::nullopt, PayError::Kind::errorApduResponse, "000003E86A82"},
      {"000000009000", "6A82", std::nullopt, PayError::Kind::errorApduResponse, "6A82"},
      {"000000009000", "03E89000", std::nullopt, PayError::Kind::errorApduResponse, "03E89000"},
      // A failed overdraft read selects nothing more.
      {"6A82", "000003E89000", std::nullopt, PayError::Kind::errorApduResponse, "6A82", 3},
      {"03E89000", "000003E89000", std::nullopt, PayError::Kind::errorApduResponse, "03E89000", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.overdraft) + " / " + c.balance);
    band->cannedReply(kOverdraft, h(c.overdraft));
    band->cannedReply(kBalance, h(c.balance));
    band->clearLog();
    if (c.value) {
      EXPECT_EQ(reader.getBance(), *c.value);
    } else {
      const auto e = thrown([&] { (void)reader.getBance(); });
      EXPECT_EQ(e.kind(), c.error);
      EXPECT_EQ(e.response(), h(c.carried));
    }
    EXPECT_EQ(sentCommands().size(), c.commands);
  }
}

TEST_F(PayCityBeijinTest, AFailingSelectOf1001StopsTheBalanceBeforeThePurse) {
  band->cannedReply(kSelectADF, h("6A82"));
  EXPECT_EQ(thrown([&] { (void)reader.getBance(); }).response(), h("6A82"));
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectMaster, kOverdraft, kSelectADF}));
}

// The server is asked once the card's dialogue is over, so that the channel is free while it answers.
TEST_F(PayCityBeijinTest, CardInformationAsksTheServerAfterItsLastCommand) {
  PayTransmit::shared().setDebugPrinting(true);  // Beijing's request never prints itself
  std::size_t requestsSeenByACommand = 0;
  // The handler returns nullopt so that the band answers as usual, and merely adds up the requests
  // made so far. A request sent before the last command would be counted by the commands after it,
  // so a sum of zero proves the order.
  band->addCommandHandler([&](ByteView, sim::SimBand&) -> std::optional<Bytes> {
    requestsSeenByACommand += service->requests().size();
    return std::nullopt;
  });

  const auto info = reader.getCardInformation();
  EXPECT_EQ(info.number, sim::beijinCardID);
  EXPECT_EQ(info.startDate, day(2015, 1, 1));
  EXPECT_EQ(info.validity, day(2035, 1, 1));
  EXPECT_EQ(info.balance, 4200);
  // Dates, number and overdraft are read while the master file is selected, and the purse after
  // the move to 1001, so each file is selected once.
  EXPECT_EQ(sentCommands(),
            (std::vector<Bytes>{kSelectApplet, kSelectMaster, kDates, kNumber, kOverdraft, kSelectADF, kBalance}));
  EXPECT_EQ(requestsSeenByACommand, 0u);

  const auto sent = service->requests("wallet_cardIDWithCityID");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].args.at("cityID"), "9005");  // not Beijing's own code
  EXPECT_EQ(sent[0].args.at("aid"), "9156000014010001");
  EXPECT_EQ(sent[0].args.at("cardNumber"), "7104923658a03ce1");
  EXPECT_EQ(sent[0].thread, std::this_thread::get_id());
  EXPECT_EQ(service->printCURLCount(), 0);
}

TEST_F(PayCityBeijinTest, DateAndNumberRepliesMustHoldEightBytesAndTheStatusWord) {
  struct Case {
    const char* dates;
    const char* number;
    const char* carried;  // "" : passes
    std::size_t commands;
  };
  // The reply 2015010120359000 is eight bytes long but has six of data; a check on the total
  // length alone would read 90 00 as the end of the second date. Bad dates stop after three
  // commands and a bad number after four, while a good pair goes on through the balance to seven.
  const Case cases[] = {
      {"20150101203501019000", "7104923658A03CE19000", "", 7},
      {"201501012035019000", "7104923658A03CE19000", "201501012035019000", 3},
      {"2015010120359000", "7104923658A03CE19000", "2015010120359000", 3},
      {"20150101203501016A82", "7104923658A03CE19000", "20150101203501016A82", 3},
      {"20150101203501019000", "7104923658A03C9000", "7104923658A03C9000", 4},
      {"20150101203501019000", "6A82", "6A82", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dates) + " / " + c.number);
    band->cannedReply(kDates, h(c.dates));
    band->cannedReply(kNumber, h(c.number));
    band->clearLog();
    // Requests pile up over the rounds, so a failing row is compared with the count before it, not
    // with zero.
    const auto before = service->requests().size();
    if (*c.carried == '\0') {
      const auto info = reader.getCardInformation();
      EXPECT_EQ(info.validity, day(2035, 1, 1));
      EXPECT_EQ(service->requests().back().args.at("cardNumber"), "7104923658a03ce1");
    } else {
      const auto e = thrown([&] { (void)reader.getCardInformation(); });
      EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
      EXPECT_EQ(e.response(), h(c.carried));
      EXPECT_EQ(service->requests().size(), before);  // the server is not asked
    }
    EXPECT_EQ(sentCommands().size(), c.commands);
  }
}

TEST_F(PayCityBeijinTest, AnAnswerWithoutACardIDGivesTheEmptyNumberAndTheBalance) {
  // Two of these answers do carry a card ID and are turned down for their code. The missing number
  // is no error, and the balance is still returned.
  const sim::SimService::Answer answers[] = {
      {.code = "0000", .cardID = std::nullopt},
      {.code = "1001", .cardID = sim::beijinCardID},
      {.code = std::nullopt, .cardID = sim::beijinCardID},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.code.value_or("no code"));
    service->setCardIDAnswer(sim::beijinCardNumber, answer);
    const auto info = reader.getCardInformation();
    EXPECT_EQ(info.number, "");
    EXPECT_EQ(info.balance, 4200);
  }
}

// The answer is awaited only after the last command, so that the channel is free during the wait;
// a server that does not answer in time still decides the outcome, whatever the balance read gave.
TEST_F(PayCityBeijinTest, NoAnswerInTimeIsATimeoutAfterTheLastCommand) {
  service->setDelivery(sim::Delivery::never);
  detail::CardIDRequest::setTimeout(0.01);
  const std::vector<Bytes> allCommands{kSelectApplet, kSelectMaster, kDates, kNumber, kOverdraft, kSelectADF, kBalance};
  EXPECT_EQ(thrown([&] { (void)reader.getCardInformation(); }).kind(), PayError::Kind::timeout);
  EXPECT_EQ(sentCommands(), allCommands);

  band->clearLog();
  band->cannedReply(kOverdraft, h("000000016A82"));  // a failing balance read
  // Two failures compete here, the balance read and the missing answer. The timeout is the one
  // thrown, so the balance error has to be held until the wait has ended.
  EXPECT_EQ(thrown([&] { (void)reader.getCardInformation(); }).kind(), PayError::Kind::timeout);
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectMaster, kDates, kNumber, kOverdraft}));
}

TEST_F(PayCityBeijinTest, ABalanceErrorComesOnceTheServerAnswered) {
  band->cannedReply(kOverdraft, h("000000016A82"));
  // Now the service answers and the held balance error comes out; the single request shows that
  // the question was asked in spite of it.
  const auto e = thrown([&] { (void)reader.getCardInformation(); });
  EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
  EXPECT_EQ(e.response(), h("000000016A82"));
  EXPECT_EQ(service->requests("wallet_cardIDWithCityID").size(), 1u);
}

TEST_F(PayCityBeijinTest, AnAnswerFromAnotherThreadIsTaken) {
  service->setDelivery(sim::Delivery::otherThread);
  EXPECT_EQ(reader.getCardInformation().number, sim::beijinCardID);
  EXPECT_TRUE(drained(service));
}

TEST_F(PayCityBeijinTest, AFailingMasterFileSelectStopsEveryOperation) {
  band->cannedReply(kSelectMaster, h("6A82"));
  const std::vector<std::function<void()>> operations{
      [&] { (void)reader.getBance(); },
      [&] { (void)reader.getCardInformation(); },
      [&] { (void)reader.getDealRecords(); },
      [&] { (void)reader.getRechargeRecords(); },
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "operation " << i);
    band->clearLog();
    const auto e = thrown(operations[i]);
    EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
    EXPECT_EQ(e.response(), h("6A82"));
    EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectApplet, kSelectMaster}));
  }
  // Card information fails before it has read a number, so it has nothing to ask the service with.
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(PayCityBeijinTest, TripsAreTransitRecordsOf1001) {
  expectDeals(reader.getDealRecords(), {{at(2024, 7, 2, 8, 12, 5), 300, DealType::localConsumption},
                                        {at(2024, 7, 1, 20, 0, 0), 5000, DealType::recharge},
                                        {at(2024, 7, 1, 7, 45, 30), 300, DealType::localConsumption}});
  // P2 of READ RECORD keeps the short file identifier in its upper five bits: C4 is file 18 hex,
  // and 9C in the top-up tests is file 13 hex. Three trips take four reads, because the read that
  // finds no record ends the list.
  EXPECT_EQ(sentCommands(), concat({{kSelectApplet, kSelectMaster, kSelectADF}, recordReads("C417", 4)}));
}

TEST_F(PayCityBeijinTest, TopUpsAreTheDifferenceOfTwoSignedValuesDatedWithoutATime) {
  expectDeals(reader.getRechargeRecords(), {{day(2024, 7, 1), 5000, DealType::localConsumption},
                                            {day(2024, 3, 15), 2000, DealType::localConsumption}});
  EXPECT_EQ(sentCommands(), concat({{kSelectApplet, kSelectMaster, kSelectADF}, recordReads("9C17", 3)}));
}

TEST_F(PayCityBeijinTest, TopUpRecordDecoding) {
  struct Case {
    const char* reply;  // record 1; record 2 is a plain top-up of 1 on 1 January 2020
    std::vector<DealInfo> deals;
    // A reply that ends the list leaves this at 1; after a kept or skipped record the reader goes
    // on to records 2 and 3.
    int reads = 3;  // record 3 does not exist
  };
  const DealInfo second{day(2020, 1, 1), 1, DealType::localConsumption};
  // The amount is the second three-byte value minus the first, both signed: 7D0 - 3E8 is 2000 -
  // 1000 = 1000, and FFFFFF is -1, so 1 - (-1) = 2. The extremes give 8388607 + 8388608 =
  // 16777215, which needs more than 24 bits. Two bytes that do not affect the result come next,
  // then the date, 190705 for 5 July 2019. A zero date alone skips the record, but a record of
  // nothing but zeros ends the list.
  const Case cases[] = {
      {"0003E8" "0007D0" "0000" "190705" "9000", {{day(2019, 7, 5), 1000, DealType::localConsumption}, second}},
      {"0007D0" "0003E8" "0000" "190705" "9000", {{day(2019, 7, 5), -1000, DealType::localConsumption}, second}},
      {"FFFFFF" "000001" "0000" "190705" "9000", {{day(2019, 7, 5), 2, DealType::localConsumption}, second}},
      {"800000" "7FFFFF" "0000" "190705" "9000", {{day(2019, 7, 5), 16777215, DealType::localConsumption}, second}},
      {"000000" "800000" "0000" "190705" "9000", {{day(2019, 7, 5), -8388608, DealType::localConsumption}, second}},
      // Trailing bytes are not read.
      {"0003E8" "0007D0" "1001" "190705" "FFFFFFFFFFFF9000", {{day(2019, 7, 5), 1000, DealType::localConsumption}, second}},
      // An empty date marks an empty record: skipped, and the next record is still read.
      {"0003E8" "0007D0" "0000" "000000" "9000", {second}},
      // Eleven data bytes are the least a record holds; fewer end the list.
      {"0003E8" "0007D0" "0000" "1907" "9000", {}, 1},
      {"000000" "000000" "0000" "000000" "9000", {}, 1},  // all zeros
      {"0003E8" "0007D0" "0000" "190705" "6A83", {}, 1},
  };
  // The first record is a filler: the canned reply answers in its place, and it keeps the plain
  // top-up at number 2, whose 5 - 4 gives the amount 1.
  changeADF([](sim::SimDirectory& d) { d.recordFiles[0x13] = {sim::beijinTopUpRecord(0, 0, "000000"), sim::beijinTopUpRecord(4, 5, "200101")}; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    band->cannedReply(readRecord(1, "9C17"), h(c.reply));
    band->clearLog();
    expectDeals(reader.getRechargeRecords(), c.deals);
    EXPECT_EQ(sentCommands(), concat({{kSelectApplet, kSelectMaster, kSelectADF}, recordReads("9C17", c.reads)}));
  }
}

TEST_F(PayCityBeijinTest, AnUnreadableTopUpDateIsTheCurrentTime) {
  // Month 13 makes the date unreadable, but it is not zero, so the record is kept and not skipped.
  band->cannedReply(readRecord(1, "9C17"), h("0003E8" "0007D0" "0000" "191305" "9000"));
  // The reader takes the time during the call, so the test can only bracket it between one reading
  // before and one after.
  const auto before = localdate::now();
  const auto deals = reader.getRechargeRecords();
  ASSERT_FALSE(deals.empty());
  EXPECT_GE(deals[0].dealTime, before);
  EXPECT_LE(deals[0].dealTime, localdate::now());
}

}  // namespace
}  // namespace queldapay::testing
