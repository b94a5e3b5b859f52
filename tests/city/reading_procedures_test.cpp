/*
 * Exercises the building blocks that city readers share: selecting, reading balances and the card
 * file, decoding transit records and looping over a record file. Each procedure sends its commands
 * through the simulated band, mostly to canned replies, so a test can feed it one exact byte
 * sequence. Two kinds of failure are kept apart throughout. A bad reply raises `errorApduResponse`
 * with the reply attached, except in the record loop, where it marks the end of the list. A
 * failing transmission raises `bleError` everywhere, the loop included.
 */
#include "city/reading_procedures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "queldapay/city/pay_city_base.h"
#include "queldapay/extension/codecs.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"
#include "support/local_day.h"
#include "support/patience.h"
#include "support/sim_fixture.h"
#include "support/thrown.h"

namespace queldapay::detail {
namespace {

using testing::day;
using testing::thrown;

using std::chrono::seconds;

Bytes h(std::string_view text) { return hex::literal(text); }

// 23 record bytes: amount at 5..8, type at 9, BCD date at 16..19, time at 20..22, then 90 00.
Bytes record(std::string_view amount, std::string_view type, std::string_view date = "20180612",
             std::string_view time = "123045") {
  // Field widths are not checked: `amount` must have eight hex digits, `type` two, `date` eight
  // and `time` six, or the fields behind a wrong one shift.
  return h(std::string("0000000001") + std::string(amount) + std::string(type) + "000000000000" + std::string(date) +
           std::string(time) + "9000");
}

// The procedures run on whatever the caller selected; canned replies stand for the card's answers.
class ReadingProceduresTest : public queldapay::testing::SimBandTest {
 protected:
  void answer(std::string_view command, ByteView reply) { band->cannedReply(h(command), Bytes(reply.begin(), reply.end())); }
  void answer(std::string_view command, std::string_view reply) { answer(command, h(reply)); }
  // Record n of the file read with `p2AndLe` answers `reply`.
  void answerRecord(int n, std::string_view p2AndLe, ByteView reply) {
    // The record number has to come out as two hex digits: record 10 with "FC17" is 00B20AFC17.
    answer("00B2" + toRadix16(n) + std::string(p2AndLe), reply);
  }
  std::vector<Bytes> sent() const { return band->commands(); }
};

// Sixteen bytes, hence the length byte 10 in the SELECT command below.
const Bytes kAid = h("A0000000032300869807010000000000");

TEST_F(ReadingProceduresTest, SelectStepSendsBothSelectsAndStopsAtTheFirstFailure) {
  const Bytes selectAid = h("00A4040010A0000000032300869807010000000000");
  // No applet installed: the first SELECT fails and nothing more is sent.
  EXPECT_EQ(thrown([&] { selectStep(kAid, "00A40000023F01"); }).response(), h("6A82"));
  // Both failing stages return 6A82, so only the command log shows which of the two SELECTs was
  // refused.
  EXPECT_EQ(sent(), std::vector<Bytes>{selectAid});

  // Installed without the 3F01 directory: the second SELECT's reply is raised.
  sim::SimApplet applet;
  applet.aid = kAid;
  band->installApplet(applet);
  band->clearLog();
  const auto second = thrown([&] { selectStep(kAid, "00A40000023F01"); });
  EXPECT_EQ(second.kind(), PayError::Kind::errorApduResponse);
  EXPECT_EQ(second.response(), h("6A82"));
  EXPECT_EQ(sent(), (std::vector<Bytes>{selectAid, h("00A40000023F01")}));

  applet.directories[0x3F01] = {};
  band->installApplet(applet);
  band->clearLog();
  selectStep(kAid, "00A40000023F01");
  EXPECT_EQ(sent(), (std::vector<Bytes>{selectAid, h("00A40000023F01")}));
  EXPECT_EQ(band->selectedAid(), kAid);
}

TEST_F(ReadingProceduresTest, SingleBalance) {
  struct Case {
    const char* reply;
    std::optional<std::int64_t> balance;  // none: errorApduResponse carrying the reply
  };
  // 0x64 is 100. The reply 0A0B9000 is four bytes long, yet just two of them are data, so a length
  // check that forgot the status word would accept it. 000000646A82 has the right length and a
  // failing status.
  const Case cases[] = {
      {"000000649000", 100},
      {"FFFFFFFF9000", 4294967295},  // unsigned, never -1
      {"0A0B9000", std::nullopt},    // the status word is not a balance
      {"9000", std::nullopt},
      {"000000646A82", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    band->clearLog();
    answer("805C000204", c.reply);
    if (c.balance) {
      EXPECT_EQ(singleBalance(), *c.balance);
    } else {
      const auto e = thrown([] { (void)singleBalance(); });
      EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
      EXPECT_EQ(e.response(), h(c.reply));
    }
    EXPECT_EQ(sent(), std::vector<Bytes>{h("805C000204")});
  }
}

TEST_F(ReadingProceduresTest, PairBalance) {
  // `value` set means success. Otherwise `error` and `carried` describe the exception, and
  // `commands` says how many of the two balance commands went out; the defaults fit rows that send
  // both.
  struct Case {
    const char* overdrawn;
    const char* balance;
    std::optional<std::int64_t> value;
    PayError::Kind error = PayError::Kind::errorApduResponse;
    const char* carried = "";
    std::size_t commands = 2;
  };
  // The result is the balance when nothing is overdrawn, and the negated overdraft when the
  // balance is zero: 000001F4 with 0 gives -500. Both non-zero contradict each other, and the
  // error then carries the second reply. The extreme -4294967295 needs a 64-bit result.
  const Case cases[] = {
      {"000000009000", "000003E89000", 1000},
      {"000000009000", "000000009000", 0},
      {"000000009000", "FFFFFFFF9000", 4294967295},
      {"000001F49000", "000000009000", -500},  // overdrawn card: negative, never wrapped
      {"FFFFFFFF9000", "000000009000", -4294967295},
      {"000001F49000", "000003E89000", std::nullopt, PayError::Kind::overdraftBalanceBothValue, "000003E89000"},
      {"6A82", "000003E89000", std::nullopt, PayError::Kind::errorApduResponse, "6A82", 1},
      {"0A0B9000", "000003E89000", std::nullopt, PayError::Kind::errorApduResponse, "0A0B9000", 1},
      {"000000009000", "6985", std::nullopt, PayError::Kind::errorApduResponse, "6985"},
      {"000000009000", "03E89000", std::nullopt, PayError::Kind::errorApduResponse, "03E89000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.overdrawn) + " / " + c.balance);
    band->clearLog();
    answer("805C020204", c.overdrawn);
    answer("805C030204", c.balance);
    if (c.value) {
      EXPECT_EQ(pairBalance(), *c.value);
    } else {
      const auto e = thrown([] { (void)pairBalance(); });
      EXPECT_EQ(e.kind(), c.error);
      EXPECT_EQ(e.response(), h(c.carried));
    }
    // Rows with one command prove that a bad first reply stops the procedure, since a reply to the
    // second command is always prepared.
    const std::vector<Bytes> expected{h("805C020204"), h("805C030204")};
    EXPECT_EQ(sent(), std::vector<Bytes>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(c.commands)));
  }
}

TEST_F(ReadingProceduresTest, CardFileNeedsItsDatesAndTheStatusWord) {
  // With no leading content given, the start date still sits at bytes 20 to 23 and the end date at
  // 24 to 27.
  const Bytes file = sim::cardFile({}, "20180612", "20281231");  // 28 data bytes
  Bytes full = file;
  full.insert(full.end(), {0x90, 0x00});
  answer("00B0950000", full);
  const auto reply = readCardFile();
  EXPECT_EQ(sent(), std::vector<Bytes>{h("00B0950000")});
  EXPECT_EQ(dateAt(reply, 20), day(2018, 6, 12));
  EXPECT_EQ(dateAt(reply, 24), day(2028, 12, 31));

  // Byte 27 exists even in this reply, but it is the 90 of the status word. Without counting the
  // status in the length, the end date would be decoded from it.
  Bytes shortReply(file.begin(), file.end() - 1);  // 27 data bytes + 90 00: 29 bytes
  shortReply.insert(shortReply.end(), {0x90, 0x00});
  answer("00B0950000", shortReply);
  EXPECT_EQ(thrown([] { (void)readCardFile(); }).response(), shortReply);
}

TEST_F(ReadingProceduresTest, DateAtNeverReadsPastTheReply) {
  const Bytes reply = h("20180612");
  const auto before = localdate::now();
  // The clock is read before the call, so the fallback can be checked as a lower bound instead of
  // an exact time.
  EXPECT_GE(dateAt(reply, 2), before);  // two bytes only: unreadable, so "now"
  EXPECT_GE(dateAt(reply, 9), before);
}

TEST_F(ReadingProceduresTest, TransitRecordDecodesAmountTypeAndBcdTime) {
  // 000186A0 is 100000 and 0B is 11, both plain binary. Date and time are BCD instead: the byte 12
  // means twelve o'clock, not 18.
  const auto r = decodeTransitRecord(record("000186A0", "0B"));
  EXPECT_EQ(r.amount, 100000u);
  EXPECT_EQ(r.typeCode, 11);
  EXPECT_EQ(r.time, day(2018, 6, 12) + seconds(12 * 3600 + 30 * 60 + 45));

  EXPECT_EQ(decodeTransitRecord(record("00000001", "FF", "20181231", "235959")).time,
            day(2018, 12, 31) + seconds(23 * 3600 + 59 * 60 + 59));

  // Not BCD, or past the end of the day: the date alone.
  for (const char* time : {"1A3045", "240000", "126000", "123060", "FFFFFF"}) {
    SCOPED_TRACE(time);
    // One bad field drops the whole time of day: 126000 gives midnight, not 12:00.
    EXPECT_EQ(decodeTransitRecord(record("00000001", "00", "20180612", time)).time, day(2018, 6, 12));
  }

  // An unreadable date is "now", with the time of day still added.
  const auto before = localdate::now();
  // Month 13 and day 32 make the date unreadable, while 010000 still adds 3600 seconds. The clock
  // readings before and after the call bracket the result.
  const auto undated = decodeTransitRecord(record("00000001", "00", "20181332", "010000")).time;
  EXPECT_GE(undated, before + seconds(3600));
  EXPECT_LE(undated, localdate::now() + seconds(3600));

  // Three data bytes cannot hold the fields, so decoding throws instead of reading past the end.
  EXPECT_THROW((void)decodeTransitRecord(h("0102039000")), PayError);
}

TEST_F(ReadingProceduresTest, ListRules) {
  struct Case {
    int type;
    DealType trip;
  };
  // Codes 1, 2, 11 and 12 are the top-ups; their neighbours 0, 3, 10 and 13 pin down the edges of
  // both ranges. `topUpRule` ignores the code altogether.
  for (const Case c : {Case{1, DealType::recharge}, {2, DealType::recharge}, {11, DealType::recharge},
                       {12, DealType::recharge}, {0, DealType::localConsumption}, {3, DealType::localConsumption},
                       {6, DealType::localConsumption}, {9, DealType::localConsumption},
                       {10, DealType::localConsumption}, {13, DealType::localConsumption},
                       {255, DealType::localConsumption}}) {
    SCOPED_TRACE(c.type);
    const auto r = record("00000064", toRadix16(c.type));
    ASSERT_TRUE(tripRule(r));
    EXPECT_EQ(tripRule(r)->dealType, c.trip);
    EXPECT_EQ(tripRule(r)->dealAmount, 100);
    EXPECT_EQ(topUpRule(r)->dealType, DealType::recharge);
  }
  const auto free = record("00000000", "06");
  // An empty result means "leave this record out", which the loop treats differently from the end
  // of the file.
  EXPECT_FALSE(tripRule(free));
  ASSERT_TRUE(topUpRule(free));
  EXPECT_EQ(topUpRule(free)->dealAmount, 0);
}

TEST_F(ReadingProceduresTest, RecordLoopEndsAtTheFirstFailingOrShortReply) {
  const auto good = record("00000064", "06");
  // Full length and status 9000, but no data byte other than zero: such an empty record slot ends
  // the loop as an error status does.
  Bytes zeros(23, 0x00);
  zeros.insert(zeros.end(), {0x90, 0x00});
  // Taking the last 24 of 25 bytes removes the first data byte and keeps the status, so only the
  // length is wrong.
  Bytes short24(good.end() - 24, good.end());  // 22 data bytes + 90 00

  struct Case {
    const char* name;
    Bytes ending;
  };
  for (const auto& c : {Case{"error status", h("6A83")}, Case{"zero data", zeros}, Case{"22 data bytes", short24},
                        Case{"status word only", h("9000")}}) {
    SCOPED_TRACE(c.name);
    band->clearLog();
    // Record 5 gets a good answer on purpose: a loop that skipped the bad record 4 and read on
    // would return a fourth deal.
    for (int n : {1, 2, 3, 5}) answerRecord(n, "C400", good);
    answerRecord(4, "C400", c.ending);
    const auto deals = recordLoop("C400", tripRule);
    EXPECT_EQ(deals.size(), 3u);
    EXPECT_EQ(sent(), (std::vector<Bytes>{h("00B201C400"), h("00B202C400"), h("00B203C400"), h("00B204C400")}));
  }
}

TEST_F(ReadingProceduresTest, RecordLoopReadsTenRecordsAtMostAndKeepsOrder) {
  // Each amount equals its record number, which makes the order visible. Record 11 would answer
  // well, so only the limit of ten can stop the loop.
  for (int n = 1; n <= 11; ++n) answerRecord(n, "FC17", record("000000" + toRadix16(n), "06"));
  const auto deals = recordLoop("FC17", topUpRule);
  ASSERT_EQ(deals.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(deals[static_cast<std::size_t>(i)].dealAmount, i + 1);
  ASSERT_EQ(sent().size(), 10u);
  EXPECT_EQ(sent().back(), h("00B20AFC17"));
}

TEST_F(ReadingProceduresTest, RecordLoopSkipsAFreeTripButReadsOn) {
  answerRecord(1, "C400", record("00000064", "06"));
  // Amount zero makes `tripRule` return nothing, yet record 3 is still read; only the 6A83 of
  // record 4 ends the loop.
  answerRecord(2, "C400", record("00000000", "06"));
  answerRecord(3, "C400", record("000000C8", "02"));
  answerRecord(4, "C400", h("6A83"));
  const auto deals = recordLoop("C400", tripRule);
  ASSERT_EQ(deals.size(), 2u);
  EXPECT_EQ(deals[0].dealAmount, 100);
  EXPECT_EQ(deals[1].dealAmount, 200);
  EXPECT_EQ(deals[1].dealType, DealType::recharge);
  EXPECT_EQ(sent().size(), 4u);
}

TEST_F(ReadingProceduresTest, TransmitErrorInTheLoopDiscardsTheRecords) {
  for (int n = 1; n <= 10; ++n) answerRecord(n, "C400", record("00000064", "06"));
  // Four good records have been read when the fifth transmission fails. They are given up, so a
  // caller never mistakes a broken connection for a short list.
  band->failTransmitAt(5, PlatformError{"band", 7, {}});
  const auto e = thrown([] { (void)recordLoop("C400", tripRule); });
  EXPECT_EQ(e.kind(), PayError::Kind::bleError);
  EXPECT_EQ(e.error()->platformError()->code, 7);
  EXPECT_EQ(sent().size(), 5u);
}

// The byte predicates stand in for the two patterns: same verdicts, without a regex engine.
TEST_F(ReadingProceduresTest, PredicatesAgreeWithThePatterns) {
  // The fixed seed gives the same replies on every run, so a disagreement can be reproduced.
  std::mt19937 random(42);
  // Three of the eight entries are 00 and one is 90, so roughly a hundred of the 3000 replies end
  // in 9000. Evenly drawn bytes would hardly ever do so, and the success branch would go untested.
  const std::uint8_t alphabet[] = {0x00, 0x00, 0x90, 0x00, 0x01, 0x63, 0x10, 0xF0};
  for (int i = 0; i < 3000; ++i) {
    Bytes reply(random() % 8);
    for (auto& b : reply) b = alphabet[random() % sizeof alphabet];
    SCOPED_TRACE(hex::encode(reply));
    ASSERT_EQ(passes(reply), validateRegex(reply, successRegex()));
    ASSERT_EQ(dealPasses(reply), validateRegex(reply, dealSuccessRegex()));
  }
}

TEST_F(ReadingProceduresTest, LongFailingRecordIsJudgedQuickly) {
  Bytes reply(4096, 0x11);
  reply.insert(reply.end(), {0x6A, 0x83});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(dealPasses(reply));
  // The data stays the same and only the status changes to 9000, so the opposite verdict is due to
  // the status alone.
  reply.back() = 0x00;
  reply[reply.size() - 2] = 0x90;
  EXPECT_TRUE(dealPasses(reply));
  // A backtracking judgement of 4 KiB takes far longer than this; a busy machine never does.
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing::patience(std::chrono::seconds(1)));
}

}  // namespace
}  // namespace queldapay::detail
