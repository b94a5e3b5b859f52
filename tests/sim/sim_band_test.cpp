/*
 * Checks the simulated band by sending it raw command bytes and comparing the whole reply, data
 * and status word, as hex text. Most tests install applets on a fresh band, select one by AID and
 * then send commands whose meaning depends on that selection. Others arm faults, canned replies or
 * handlers, which step in before the normal answer, and read the exchange log afterwards. The
 * order of commands matters throughout, since selection, PIN state and listing position carry over
 * from one command to the next. The last tests cover the card data builders and the band's place
 * behind the shared transmitter.
 */
#include "sim/sim_band.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "queldapay/platform/hex.h"
#include "queldapay/platform/tlv.h"
#include "queldapay/profile/pay_error.h"
#include "sim/card_data.h"
#include "support/sim_fixture.h"

namespace queldapay::sim {
namespace {

using ::testing::ElementsAre;

Bytes h(std::string_view text) { return hex::literal(text); }

// The AIDs are 16, 8 and 9 bytes long. The byte paging test depends on this: with 9 bytes of tags,
// lengths and state around each AID, the registry entries take 25, 17 and 18 bytes.
const Bytes kAidA = h("A0000000032300869807010000000000");
const Bytes kAidB = h("5943542E55534552");
const Bytes kAidC = h("A0000053425748544B");

// The root and directory 3F01 both hold a file 15 and a purse 00, with different contents, so a
// reply shows which of the two was read: purse 00 gives 100 (00000064) in the root and 1234
// (000004d2) in 3F01.
SimApplet transitApplet(Bytes aid) {
  SimApplet applet;
  applet.aid = std::move(aid);
  applet.root.binaryFiles[0x15] = h("0102030405060708");
  applet.root.purses[0x00] = 100;
  SimDirectory adf;
  adf.binaryFiles[0x15] = cardFile(h("1122334455"));
  adf.recordFiles[0x18] = {transitRecord(200, 6), transitRecord(500, 2)};
  adf.purses[0x00] = 1234;
  adf.purses[0x02] = 0;
  // The largest value that fits the four balance bytes, to show that it comes back unsigned and
  // whole.
  adf.purses[0x03] = 0xFFFFFFFF;
  applet.directories[0x3F01] = adf;
  return applet;
}

// Sends hex text and gives the reply as hex text; "failed" when the transmit failed.
class Band {
 public:
  // The error is dropped here; tests that look at it call band.transmit themselves.
  std::string send(std::string_view command) {
    std::optional<PlatformError> error;
    const auto reply = band.transmit(h(command), error);
    return reply ? hex::encode(*reply) : "failed";
  }
  // Builds SELECT by AID with the length taken from the AID. The length is a single byte, so the
  // AID must stay below 256 bytes.
  std::string selectAid(const Bytes& aid) {
    Bytes command = h("00A40400");
    command.push_back(static_cast<std::uint8_t>(aid.size()));
    command.insert(command.end(), aid.begin(), aid.end());
    return send(hex::encode(command));
  }
  SimBand band;
};

TEST(SimBand, IssuerDomainAnswersTheCplc) {
  Band b;
  EXPECT_EQ(b.send("00A4040008A000000151000000"), "9000");
  const std::string reply = b.send("80CA9F7F00");
  // The reply is the tag 9F7F, one length byte (2a = 42) and the data, then the status word. With
  // the two-byte value set below, the length byte becomes 02.
  EXPECT_EQ(reply, "9f7f2a" + hex::encode(SimBand::defaultCplc()) + "9000");
  EXPECT_EQ(SimBand::defaultCplc().size(), 42u);
  EXPECT_EQ(b.send("80CA006600"), "6a88");

  b.band.setCplc(h("0102"));
  EXPECT_EQ(b.send("80CA9F7F00"), "9f7f0201029000");
}

// Installs three applets and leaves the registry selected, so that each test can begin with GET
// STATUS or SET STATUS.
class SimBandRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& aid : {kAidA, kAidB, kAidC}) {
      SimApplet applet;
      applet.aid = aid;
      b.band.installApplet(applet);
    }
    // Gives the middle entry a state of its own, 1701 against 0700 for its neighbours, so that a
    // swapped or misread state shows up in the listing.
    b.band.updateApplet(kAidB, [](SimApplet& a) {
      a.lifeCycle = 0x17;
      a.activated = true;
    });
    ASSERT_EQ(b.send("00A4040009A00000015143525300"), "9000");
  }

  // Builds the expected entry: template 61 around the AID (4F) and two state bytes (9F70), the
  // life cycle first and the activation second. For kAidB in its initial state the latter are 17
  // and 01.
  static std::string entry(const Bytes& aid, std::string_view state) {
    const auto element = tlv::Element::build(
        0x61, std::vector<tlv::Element>{tlv::Element::build(0x4F, aid).value(),
                                        tlv::Element::build(0x9F70, h(state)).value()});
    return element.value().hex();
  }

  // The registry's pages for the whole listing, each with its status word.
  std::vector<std::string> pages() {
    // P2 02 starts the listing and P2 03 asks for the next part, which is due as long as the
    // status word is 6310. The limit of 20 pages keeps a band that never finishes from hanging the
    // test.
    std::vector<std::string> out{b.send("80F24002024F00")};
    while (out.back().ends_with("6310") && out.size() < 20) out.push_back(b.send("80F24003024F00"));
    return out;
  }

  Band b;
};

TEST_F(SimBandRegistry, ListsEveryEntryInInstallationOrderInOneReplyByDefault) {
  EXPECT_THAT(pages(), ElementsAre(entry(kAidA, "0700") + entry(kAidB, "1701") + entry(kAidC, "0700") + "9000"));
  // A next occurrence once the listing is complete finds nothing.
  EXPECT_EQ(b.send("80F24003024F00"), "6a88");
}

TEST_F(SimBandRegistry, PagesByEntries) {
  b.band.setStatusPageSize(2);
  // Three entries at two to a page give a full page with 6310 and a last page with 9000.
  EXPECT_THAT(pages(), ElementsAre(entry(kAidA, "0700") + entry(kAidB, "1701") + "6310", entry(kAidC, "0700") + "9000"));
}

TEST_F(SimBandRegistry, PagesByBytesSplittingAnEntry) {
  b.band.setStatusPageBytes(20);
  const auto replies = pages();
  // The 60 bytes fill exactly three pages of 20. The last one must still answer 9000, not 6310
  // followed by an empty page.
  ASSERT_EQ(replies.size(), 3u);  // 25 + 17 + 18 bytes of entries
  std::string joined;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const std::string& reply = replies[i];
    EXPECT_EQ(reply.substr(reply.size() - 4), i + 1 < replies.size() ? "6310" : "9000");
    if (i + 1 < replies.size()) {
      // Hex text has two characters a byte: 20 bytes of data and 2 of status word make 44.
      EXPECT_EQ(reply.size(), 2u * (20 + 2));
    }
    joined += reply.substr(0, reply.size() - 4);
  }
  // Pages cut entries anywhere, so they can be parsed only after the status words are removed and
  // the data joined.
  EXPECT_EQ(joined, entry(kAidA, "0700") + entry(kAidB, "1701") + entry(kAidC, "0700"));
  // The second entry's AID and its state stand on two pages.
  EXPECT_NE(replies[1].find(hex::encode(kAidB) + "9f7002"), std::string::npos);
  // Page two holds the last 5 bytes of the first entry and 15 of the second's 17, up to the length
  // byte of 9F70. The two state bytes open page three.
  EXPECT_EQ(replies[2].substr(0, 4), "1701");
}

TEST_F(SimBandRegistry, AnswersOneEntryByAidAndNotFoundWhenAbsent) {
  // 0B is the length of the search data: tag, length byte and the 9 bytes of kAidC.
  const std::string reply = b.send("80F24002" + std::string("0B4F09") + hex::encode(kAidC));
  EXPECT_EQ(reply, entry(kAidC, "0700") + "9000");
  const auto parsed = tlv::Element::parse(h(reply.substr(0, reply.size() - 4)));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->child(0x9F70)->value(), h("0700"));

  EXPECT_EQ(b.send("80F24002054F03010203"), "6a88");
  EXPECT_EQ(b.send("80F24002014F"), "6a80");  // data that is no element
}

TEST_F(SimBandRegistry, SetStatusChangesTheActivation) {
  EXPECT_EQ(b.send("80F001010B4F09" + hex::encode(kAidC)), "9000");
  EXPECT_TRUE(b.band.applet(kAidC)->activated);
  EXPECT_EQ(b.send("80F001000A4F08" + hex::encode(kAidB)), "9000");
  EXPECT_FALSE(b.band.applet(kAidB)->activated);
  // Only the activation byte follows SET STATUS; the life cycle 17 of the second entry is left as
  // it was.
  EXPECT_THAT(pages(), ElementsAre(entry(kAidA, "0700") + entry(kAidB, "1700") + entry(kAidC, "0701") + "9000"));

  EXPECT_EQ(b.send("80F00101054F03010203"), "6a88");
  // The AID is absent here too, yet the answer is 6a86 and not 6a88, so P2 is checked before the
  // entry is looked up.
  EXPECT_EQ(b.send("80F00102054F03010203"), "6a86");
}

TEST(SimBandEmptyRegistry, AnswersNotFound) {
  Band b;
  ASSERT_EQ(b.send("00A4040009A00000015143525300"), "9000");
  EXPECT_EQ(b.send("80F24002024F00"), "6a88");
  // A next occurrence without a listing under way gets the same answer as an empty one.
  EXPECT_EQ(b.send("80F24003024F00"), "6a88");
}

TEST(SimBandApplet, AnswersSelectsReadsAndErrors) {
  Band b;
  b.band.installApplet(transitApplet(kAidA));
  b.band.installApplet(transitApplet(kAidB));
  const std::string record1 = hex::encode(transitRecord(200, 6));
  struct Step {
    std::string command;
    std::string reply;
  };
  // The steps run in order on one band, and each SELECT decides what the later reads see, so
  // moving or removing one changes the replies after it. In READ BINARY, P1 is 80 plus the short
  // file identifier (95 for file 15). In READ RECORD, P2 is the identifier shifted left by three,
  // plus 4: 18 gives C4 and 19 gives CC. A record has 23 bytes, so Le 17 fits exactly, and Le 18
  // is answered with 6c and the right length.
  const Step steps[] = {
      {"00A4040008A0A0A0A0A0A0A0A0", "6a82"},     // not installed
      {"805C000204", "6d00"},                     // nothing selected after a failed SELECT
      {"00A4040010" + hex::encode(kAidA), "9000"},
      {"805C000204", "000000649000"},             // the applet's own purse
      {"00B0950000", "01020304050607089000"},     // the applet's own file
      {"00A4000002DF01", "6a82"},                 // unknown file identifier
      {"00A40000023F01", "9000"},
      {"805C000204", "000004d29000"},
      {"805C000104", "000004d29000"},             // P2 01 reads the same purse
      {"805C030204", "ffffffff9000"},
      {"805C010204", "6a86"},                     // no such purse
      {"805C0002", "6700"},                       // no Le
      {"00B0950000", hex::encode(cardFile(h("1122334455"))) + "9000"},
      {"00B0951804", "202912319000"},             // offset 24, four bytes
      {"00B0951808", "20291231" "6282"},          // past the end: what is there
      {"00B0952000", "6b00"},                     // offset beyond the file
      {"00B0960000", "6a82"},                     // unknown short file identifier
      {"00B0980000", "6981"},                     // a record file
      {"00B201C400", record1 + "9000"},
      {"00B201C417", record1 + "9000"},
      {"00B201C405", record1.substr(0, 10) + "9000"},
      {"00B201C418", "6c17"},                     // Le longer than the record
      {"00B202C400", hex::encode(transitRecord(500, 2)) + "9000"},
      {"00B203C400", "6a83"},
      {"00B201CC00", "6a82"},                     // unknown SFI
      {"00B201C000", "6a86"},                     // P2 not "record number"
      {"00CA000000", "6d00"},
      {"90B0950000", "6e00"},
      {"80B0950000", "6e00"},
      {"00B0", "6700"},
      {"00A4040008" + hex::encode(kAidB), "9000"},
      {"00B0950000", "01020304050607089000"},  // the directory selection went with the applet
  };
  // A failed step does not stop the loop, so one wrong SELECT can make the steps after it fail as
  // well; the first failure is the one to look at.
  for (const auto& step : steps) {
    EXPECT_EQ(b.send(step.command), step.reply) << step.command;
  }
}

// Follows the try counter through wrong, empty and right PINs, and the verified state through file
// and applet selections.
TEST(SimBandApplet, PinGuardsTheReadsItIsSetFor) {
  Band b;
  SimApplet applet = transitApplet(kAidC);
  applet.pin = h("580729");
  // Takes the balance out of the PIN's protection, while files and records stay behind it.
  applet.pinGuardsBalance = false;
  b.band.installApplet(applet);
  ASSERT_EQ(b.selectAid(kAidC), "9000");
  ASSERT_EQ(b.send("00A40000023F01"), "9000");

  EXPECT_EQ(b.send("805C000204"), "000004d29000");  // not guarded
  EXPECT_EQ(b.send("00B0950000"), "6982");
  EXPECT_EQ(b.send("00B201C400"), "6982");
  EXPECT_EQ(b.send("0020000003123456"), "63c2");
  // A VERIFY without data reports the tries left and uses none, so the count stays at 2.
  EXPECT_EQ(b.send("00200000"), "63c2");  // the counter alone
  EXPECT_EQ(b.send("00B201C400").substr(0, 4), "6982");
  EXPECT_EQ(b.send("0020000003580729"), "9000");
  // The right PIN restores the counter to 3, which the four wrong attempts further down rely on.
  EXPECT_EQ(b.band.applet(kAidC)->pinTriesLeft, 3);
  // Skips the record's 23 bytes, 46 characters, to reach the status word; the card file below has
  // 28 bytes, hence 56.
  EXPECT_EQ(b.send("00B201C400").substr(46), "9000");
  EXPECT_EQ(b.send("00A40000023F01"), "9000");  // a file selection keeps the verification
  EXPECT_EQ(b.send("00B0950000").substr(56), "9000");

  // Selecting the applet again starts over.
  ASSERT_EQ(b.selectAid(kAidC), "9000");
  EXPECT_EQ(b.send("00B0950000"), "6982");

  // Three wrong PINs count down to 63c0. The fourth finds no try left and gets 6983.
  for (const auto* expected : {"63c2", "63c1", "63c0", "6983"}) EXPECT_EQ(b.send("0020000003000000"), expected);
  EXPECT_EQ(b.send("0020000003580729"), "6983");  // blocked, even for the right PIN
}

TEST(SimBandApplet, WithoutPinAcceptsAnyVerify) {
  Band b;
  b.band.installApplet(transitApplet(kAidA));
  ASSERT_EQ(b.selectAid(kAidA), "9000");
  EXPECT_EQ(b.send("0020000003112233"), "9000");
}

TEST(SimBandFaults, RefusesOpenWithOrWithoutAnError) {
  SimBand band;
  std::optional<PlatformError> error;
  band.refuseOpen(true);
  EXPECT_FALSE(band.openNFCChannelAndReturnError(error));
  // A refusal armed without an error leaves the caller's error empty, so callers must go by the
  // return value.
  EXPECT_FALSE(error);
  band.refuseOpen(true, PlatformError{"band", 7, {}});
  EXPECT_FALSE(band.openNFCChannelAndReturnError(error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 7);
  band.clearFaults();
  error.reset();
  EXPECT_TRUE(band.openNFCChannelAndReturnError(error));
  // Refused opens are counted as well: two refusals and one success.
  EXPECT_EQ(band.opens(), 3);
}

// The position counts from the moment the fault is armed, not from the first command: 2 spares one
// command, and the later 1 hits the very next, the fourth overall.
TEST(SimBandFaults, FailsTheNthTransmitOnceAndLogsIt) {
  Band b;
  b.band.failTransmitAt(2, PlatformError{"band", 5, {}});
  EXPECT_EQ(b.send("00A4040008A000000151000000"), "9000");
  std::optional<PlatformError> error;
  EXPECT_FALSE(b.band.transmit(h("80CA9F7F00"), error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 5);
  EXPECT_NE(b.send("80CA9F7F00"), "failed");  // only the n-th

  b.band.failTransmitAt(1);
  error.reset();
  EXPECT_FALSE(b.band.transmit(h("80CA9F7F00"), error));
  EXPECT_FALSE(error);

  const auto log = b.band.log();
  // Failed transmits are logged too, with the command kept and the reply empty.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(log[1].failed);
  EXPECT_TRUE(log[1].reply.empty());
  EXPECT_EQ(log[1].command, h("80CA9F7F00"));
  EXPECT_FALSE(log[2].failed);
}

// A canned reply is matched on the whole command, so the SELECT by AID still gets its real answer.
TEST(SimBandFaults, CannedRepliesReplaceTheRealAnswerOfThatCommandOnly) {
  Band b;
  b.band.installApplet(transitApplet(kAidA));
  b.band.cannedReply(h("00A40000023F01"), h("6A82"));
  b.band.cannedReply(h("00A40000023F01"), h("6985"));  // the later one wins
  ASSERT_EQ(b.selectAid(kAidA), "9000");
  EXPECT_EQ(b.send("00A40000023F01"), "6985");
  EXPECT_EQ(b.send("00a40000023f01"), "6985");  // the same bytes
  // 00000064 is the root's purse; had the directory been selected, the reply would be 000004d2.
  EXPECT_EQ(b.send("805C000204"), "000000649000");  // the canned SELECT did not move the selection
  b.band.clearFaults();
  EXPECT_EQ(b.send("00A40000023F01"), "9000");
}

TEST(SimBandHandlers, AreConsultedFirstAndMayChangeTheBand) {
  Band b;
  // Returning nullopt passes the command on to the normal answer. The handler calls back into the
  // band during a transmit, so the band must not hold a non-recursive lock around it.
  b.band.addCommandHandler([](ByteView command, SimBand& band) -> std::optional<Bytes> {
    if (command.size() < 2 || command[1] != 0xE6) return std::nullopt;  // INSTALL
    SimApplet applet;
    applet.aid = h("0102030405");
    band.installApplet(applet);
    EXPECT_TRUE(band.applet(applet.aid));
    EXPECT_TRUE(band.updateApplet(applet.aid, [&](SimApplet& a) {
      a.activated = true;
      // Removes one applet while another is being changed, so the change must survive the applet
      // list being altered under it.
      band.removeApplet(kAidA);  // a change may itself change the band
    }));
    return h("9000");
  });
  b.band.installApplet(transitApplet(kAidA));
  EXPECT_EQ(b.send("80E60C0000"), "9000");
  ASSERT_TRUE(b.band.applet(h("0102030405")));
  EXPECT_TRUE(b.band.applet(h("0102030405"))->activated);
  EXPECT_FALSE(b.band.applet(kAidA));
  EXPECT_EQ(b.send("80CA9F7F00").substr(0, 6), "9f7f2a");  // everything else falls through
}

TEST(SimBandLog, RecordsEveryExchangeUntilCleared) {
  Band b;
  b.send("00A4040008A000000151000000");
  // Too short for a command, yet it is answered with 6700 and logged like the rest.
  b.send("0000");
  const auto log = b.band.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].command, h("0000"));
  EXPECT_EQ(log[1].reply, h("6700"));
  EXPECT_THAT(b.band.commands(), ElementsAre(h("00A4040008A000000151000000"), h("0000")));
  b.band.clearLog();
  EXPECT_TRUE(b.band.log().empty());
}

TEST(SimBandLog, OpenStartsOverInTheIssuerDomain) {
  Band b;
  b.band.installApplet(transitApplet(kAidA));
  ASSERT_EQ(b.selectAid(kAidA), "9000");
  std::optional<PlatformError> error;
  ASSERT_TRUE(b.band.openNFCChannelAndReturnError(error));
  // The applet selected before the open is forgotten, though it stays installed.
  EXPECT_EQ(b.band.selectedAid(), h("A000000151000000"));
  EXPECT_EQ(b.send("80CA9F7F00").substr(0, 6), "9f7f2a");
}

TEST(CardData, BuildsRecordsAndCardFiles) {
  // The amount is binary, 100000 being 000186a0, while date and time are stored as their digits,
  // two to a byte.
  EXPECT_EQ(hex::encode(transitRecord(100000, 6, "20180612", "123045")),
            "0001000000" "000186a0" "06" "100000001234" "20180612" "123045");
  const Bytes file = cardFile(h("0102"), "20190101", "20291231");
  ASSERT_EQ(file.size(), 28u);
  // The two dates fill the last 8 of the 28 bytes, and the space after short data is zero, as the
  // two bytes before the dates show.
  EXPECT_EQ(hex::encode(ByteView(file).subspan(18)), "0000" "20190101" "20291231");
  // Placing at offset 3 in two bytes of data fills the gap at offset 2 with zero.
  EXPECT_EQ(placed(h("0102"), 3, h("AA")), h("010200AA"));
  // Seven digits do not fill whole bytes, and x is no digit; both are refused rather than padded
  // or skipped.
  EXPECT_THROW((void)transitRecord(1, 1, "2018061"), std::invalid_argument);
  EXPECT_THROW((void)bcd("20x8"), std::invalid_argument);
}

}  // namespace
}  // namespace queldapay::sim

namespace queldapay::testing {
namespace {

using SimBandFixture = SimBandTest;

// The shared transmitter reaches the band while the fixture holds it; after the release, the same
// call throws.
TEST_F(SimBandFixture, IsTheBridgeChannelUntilReleased) {
  const Bytes reply = PayTransmit::shared().transmit(h("00A4040008A000000151000000"));
  EXPECT_EQ(reply, h("9000"));
  EXPECT_EQ(sentHex(), std::vector<std::string>{"00a4040008a000000151000000"});
  releaseBand();
  EXPECT_THROW((void)PayTransmit::shared().transmit(h("80CA9F7F00")), PayError);
}

}  // namespace
}  // namespace queldapay::testing
