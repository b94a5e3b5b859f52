#pragma once

// What the Jilin, Guangxi and Jingjinji readers share, run against each one's simulated applet: the
// select step with the reader's second SELECT, the pair balance, the card file, the two record files
// with "C417" and "FC17". Each reader's test instantiates the suite with a traits type:
//   using Reader = PayCityX;
//   static sim::SimApplet applet();
//   static constexpr std::uint16_t directory;      // file identifier of the second SELECT
//   static constexpr std::int64_t balance;         // the sample card's balance
//   static void prepare(sim::SimService&);        // what the server answers for the sample card
//   static std::string number();                  // the number getCardInformation() gives for it
//   static PayDate startDate(), validity();
//   static std::vector<DealInfo> trips(), topUps();

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "queldapay/city/pay_city_base.h"
#include "queldapay/extension/codecs.h"
#include "queldapay/profile/pay_error.h"
#include "support/local_day.h"
#include "support/sim_fixture.h"
#include "support/thrown.h"

namespace queldapay::testing {

inline Bytes readRecord(int n, std::string_view p2AndLe) {
  return hex::literal("00B2" + hex::encodeUpper(Bytes{static_cast<std::uint8_t>(n)}) + std::string(p2AndLe));
}

// READ RECORD 1 to `last` of the file read with `p2AndLe`.
inline std::vector<Bytes> recordReads(std::string_view p2AndLe, int last) {
  std::vector<Bytes> out;
  for (int n = 1; n <= last; ++n) out.push_back(readRecord(n, p2AndLe));
  return out;
}

inline std::vector<Bytes> concat(std::initializer_list<std::vector<Bytes>> parts) {
  std::vector<Bytes> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline void expectDeals(const std::vector<DealInfo>& actual, const std::vector<DealInfo>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "deal " << i);
    EXPECT_EQ(actual[i].dealAmount, expected[i].dealAmount);
    EXPECT_EQ(actual[i].dealType, expected[i].dealType);
    EXPECT_EQ(actual[i].dealTime, expected[i].dealTime);
  }
}

template <class Traits>
class PairBalanceReaderTest : public SimBandTest {
 protected:
  using Reader = typename Traits::Reader;

  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(Traits::applet());
    Traits::prepare(*service);
  }

  void change(const std::function<void(sim::SimDirectory&)>& edit) {
    ASSERT_TRUE(band->updateApplet(Reader::aid(), [&](sim::SimApplet& a) { edit(a.directories.at(Traits::directory)); }));
  }

  [[nodiscard]] static Bytes secondSelect() {
    Bytes command = h("00A4000002");
    command.push_back(static_cast<std::uint8_t>(Traits::directory >> 8));
    command.push_back(static_cast<std::uint8_t>(Traits::directory & 0xFF));
    return command;
  }
  [[nodiscard]] static std::vector<Bytes> selects() { return {PayCityBase::select(Reader::aid()), secondSelect()}; }
  [[nodiscard]] static std::vector<Bytes> pair() { return {h("805C020204"), h("805C030204")}; }

  Reader reader;
};

TYPED_TEST_SUITE_P(PairBalanceReaderTest);

TYPED_TEST_P(PairBalanceReaderTest, BalanceSelectsThenReadsBothPurses) {
  EXPECT_EQ(this->reader.getBance(), TypeParam::balance);
  EXPECT_EQ(this->sentCommands(), concat({this->selects(), this->pair()}));
}

TYPED_TEST_P(PairBalanceReaderTest, CardInformationReadsTheCardFileThenBothPurses) {
  const auto info = this->reader.getCardInformation();
  EXPECT_EQ(info.number, TypeParam::number());
  EXPECT_EQ(info.startDate, TypeParam::startDate());
  EXPECT_EQ(info.validity, TypeParam::validity());
  EXPECT_EQ(info.balance, TypeParam::balance);
  EXPECT_EQ(this->sentCommands(), concat({this->selects(), {this->h("00B0950000")}, this->pair()}));
}

TYPED_TEST_P(PairBalanceReaderTest, OverdrawnCardReadsNegativeAndBothPursesAreRefused) {
  this->change([](sim::SimDirectory& d) {
    d.purses[0x02] = 500;
    d.purses[0x03] = 0;
  });
  EXPECT_EQ(this->reader.getBance(), -500);
  EXPECT_EQ(this->reader.getCardInformation().balance, -500);

  this->change([](sim::SimDirectory& d) { d.purses[0x03] = 1000; });
  for (const auto& operation : std::vector<std::function<void()>>{[&] { (void)this->reader.getBance(); },
                                                                  [&] { (void)this->reader.getCardInformation(); }}) {
    this->service = std::make_shared<sim::SimService>();
    PayTransmit::shared().setNfcService(this->service);
    const auto e = thrown(operation);
    EXPECT_EQ(e.kind(), PayError::Kind::overdraftBalanceBothValue);
    EXPECT_EQ(e.response(), this->h("000003E89000"));  // the balance's reply, never the overdrawn one
    EXPECT_TRUE(this->service->requests().empty());
  }
}

TYPED_TEST_P(PairBalanceReaderTest, CardFileMustHoldItsDatesAndTheStatusWord) {
  auto file = TypeParam::applet().directories.at(TypeParam::directory).binaryFiles.at(0x15);
  file.resize(28);
  file.insert(file.end(), {0x90, 0x00});
  this->band->cannedReply(this->h("00B0950000"), file);
  EXPECT_EQ(this->reader.getCardInformation().validity, TypeParam::validity());

  file.erase(file.begin() + 27);  // 27 data bytes: the end date would take a status byte
  this->band->cannedReply(this->h("00B0950000"), file);
  this->band->clearLog();
  const auto e = thrown([&] { (void)this->reader.getCardInformation(); });
  EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
  EXPECT_EQ(e.response(), file);
  EXPECT_EQ(this->sentCommands(), concat({this->selects(), {this->h("00B0950000")}}));  // no balance
}

TYPED_TEST_P(PairBalanceReaderTest, RecordListsReadTheirOwnFilesUntilTheCardRunsOut) {
  expectDeals(this->reader.getDealRecords(), TypeParam::trips());
  const auto tripRecords = TypeParam::applet().directories.at(TypeParam::directory).recordFiles.at(0x18).size();
  // The record after the last is answered 6A 83 and ends the loop.
  EXPECT_EQ(this->sentCommands(), concat({this->selects(), recordReads("C417", static_cast<int>(tripRecords) + 1)}));

  this->band->clearLog();
  expectDeals(this->reader.getRechargeRecords(), TypeParam::topUps());
  const auto topUpRecords = TypeParam::applet().directories.at(TypeParam::directory).recordFiles.at(0x1F).size();
  EXPECT_EQ(this->sentCommands(), concat({this->selects(), recordReads("FC17", static_cast<int>(topUpRecords) + 1)}));
}

TYPED_TEST_P(PairBalanceReaderTest, AFailingSecondSelectStopsEveryOperation) {
  this->band->cannedReply(this->secondSelect(), this->h("6A82"));
  const std::vector<std::function<void()>> operations{
      [&] { (void)this->reader.getBance(); },
      [&] { (void)this->reader.getCardInformation(); },
      [&] { (void)this->reader.getDealRecords(); },
      [&] { (void)this->reader.getRechargeRecords(); },
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "operation " << i);
    this->band->clearLog();
    const auto e = thrown(operations[i]);
    EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
    EXPECT_EQ(e.response(), this->h("6A82"));
    EXPECT_EQ(this->sentCommands(), this->selects());
  }
}

REGISTER_TYPED_TEST_SUITE_P(PairBalanceReaderTest, BalanceSelectsThenReadsBothPurses,
                            CardInformationReadsTheCardFileThenBothPurses,
                            OverdrawnCardReadsNegativeAndBothPursesAreRefused,
                            CardFileMustHoldItsDatesAndTheStatusWord, RecordListsReadTheirOwnFilesUntilTheCardRunsOut,
                            AFailingSecondSelectStopsEveryOperation);

}  // namespace queldapay::testing
