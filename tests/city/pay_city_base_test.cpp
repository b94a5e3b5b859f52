/*
 * Checks what PayCityBase offers the readers: building a SELECT command, and asking or changing
 * through the registry applet whether a card is the default. Both registry operations open the
 * channel, select the registry and send one more command, GET STATUS to ask or SET STATUS to
 * change. The GET STATUS reply is parsed as nested tag-length-value data. The tests use an
 * installed applet or a canned reply and compare the command log; a failing reply ends the
 * operation and travels in the PayError.
 */
#include "queldapay/city/pay_city_base.h"

#include <gtest/gtest.h>

#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"
#include "support/sim_fixture.h"
#include "support/thrown.h"

namespace queldapay {
namespace {

using testing::thrown;

Bytes h(std::string_view text) { return hex::literal(text); }

const Bytes kSelectRegistry = h("00A4040009A00000015143525300");
const Bytes kLingnantongAid = h("5943542E55534552");
const Bytes kHefeiAid = h("A0000000032300869807010000000000");

class PayCityBaseTest : public testing::SimBandTest {
 protected:
  void installLingnantong(std::uint8_t lifeCycle, bool activated) {
    sim::SimApplet applet;
    applet.aid = kLingnantongAid;
    applet.lifeCycle = lifeCycle;
    applet.activated = activated;
    band->installApplet(applet);
  }
  // Canned answers for registry entries that the band itself would not write.
  void answerGetStatus(std::string_view reply) { band->cannedReply(kGetStatus, h(reply)); }

  // The data length 0A covers tag 4F, its length byte 08 and the eight AID bytes.
  const Bytes kGetStatus = h("80F240020A4F085943542E55534552");
};

TEST(PayCityBaseConstants, Values) {
  EXPECT_EQ(ISD_AID(), h("A000000151000000"));
  EXPECT_EQ(CRS_AID(), h("A00000015143525300"));
  EXPECT_EQ(successRegex(), ".*9000$");
  // The pattern needs a character other than 0 somewhere before the closing 9000: 00019000
  // matches, 00009000 does not.
  EXPECT_EQ(dealSuccessRegex(), "\\w*[^0]+\\w*9000$");
  EXPECT_EQ(defaultDealCount, 10);
  EXPECT_EQ(defaultChannel, 0);
}

TEST(PayCityBaseSelect, BuildsSelectByNameWithoutLe) {
  EXPECT_EQ(PayCityBase::select(kLingnantongAid), h("00A40400085943542E55534552"));
  EXPECT_EQ(PayCityBase::select(kHefeiAid), h("00A4040010A0000000032300869807010000000000"));
  EXPECT_EQ(PayCityBase::select({}), h("00A4040000"));
}

TEST_F(PayCityBaseTest, DefaultCardRoundTripThroughTheRegistry) {
  installLingnantong(0x07, false);
  EXPECT_FALSE(PayCityBase::isDefault(kLingnantongAid));
  PayCityBase::setDefault(true, kLingnantongAid);
  EXPECT_TRUE(band->applet(kLingnantongAid)->activated);
  EXPECT_TRUE(PayCityBase::isDefault(kLingnantongAid));
  PayCityBase::setDefault(false, kLingnantongAid);
  EXPECT_FALSE(band->applet(kLingnantongAid)->activated);

  EXPECT_EQ(band->opens(), 4);  // each operation opens the channel itself
  // The two SET STATUS commands differ in P2 alone, 01 to activate and 00 to deactivate.
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectRegistry, kGetStatus,                              //
                                                kSelectRegistry, h("80F001010A4F085943542E55534552"),  //
                                                kSelectRegistry, kGetStatus,                              //
                                                kSelectRegistry, h("80F001000A4F085943542E55534552")}));
}

TEST_F(PayCityBaseTest, IsDefaultReadsOnlyTheEntrysOwnLifeCycle) {
  struct Case {
    const char* entry;  // the GET STATUS data
    bool active;
  };
  // The second value byte of 9F70 decides: 01 is active, 00 is not. Outer lengths cover the
  // children, so 0F is ten bytes for the AID element and five for the life cycle. Where 9F70
  // occurs twice, the first says 00 and the second 17 01, and the result is true; the search must
  // not stop at the first, nor insist on 07.
  const Case cases[] = {
      {"E30F4F085943542E555345529F70020701", true},
      {"E30F4F085943542E555345529F70020700", false},
      {"E30A4F085943542E55534552", false},                      // no life-cycle element
      {"E3114F085943542E55534552A5059F70020701", false},        // only nested deeper
      {"E3149F700207004F085943542E555345529F70021701", true},  // any direct 9F70 child counts
      {"4F085943542E55534552", false},                          // a primitive element has no children
  };
  installLingnantong(0x07, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // This also resets the count of opens, which has to be 1 in each round.
    band->clearLog();
    answerGetStatus(std::string(c.entry) + "9000");
    EXPECT_EQ(PayCityBase::isDefault(kLingnantongAid), c.active);
    EXPECT_EQ(band->opens(), 1);
    EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectRegistry, kGetStatus}));
  }
}

TEST_F(PayCityBaseTest, TheLongAidGoesIntoTheRegistryCommandWhole) {
  sim::SimApplet applet;
  applet.aid = kHefeiAid;
  applet.activated = true;
  band->installApplet(applet);
  EXPECT_TRUE(PayCityBase::isDefault(kHefeiAid));
  // Both lengths grow with the AID: 10 is its sixteen bytes, 12 adds the tag and length byte in
  // front of it.
  EXPECT_EQ(sentCommands().at(1), h("80F24002124F10A0000000032300869807010000000000"));
}

TEST_F(PayCityBaseTest, RegistryFailuresCarryTheFailingReply) {
  struct Case {
    const char* name;
    const char* selectReply;  // empty: the band's own answer
    const char* statusReply;
    const char* carried;
    std::size_t commands;
  };
  // The last two replies end in 9000 but their data does not parse. E3 0F announces fifteen bytes
  // and four follow; 4F 01 00 is a complete element with FF left over. The error carries the whole
  // reply, status word included.
  const Case cases[] = {
      {"registry not selectable", "6A82", "", "6A82", 1},
      {"applet not in the registry", "", "", "6A88", 2},
      {"GET STATUS without data", "", "9000", "9000", 2},
      {"truncated entry", "", "E30F4F0859439000", "E30F4F0859439000", 2},
      {"bytes after the entry", "", "4F0100FF9000", "4F0100FF9000", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Canned replies stay in force until cleared; the 6A82 of the first row would otherwise stop
    // the later rows at the SELECT.
    band->clearFaults();
    band->clearLog();
    if (*c.selectReply) band->cannedReply(kSelectRegistry, h(c.selectReply));
    if (*c.statusReply) answerGetStatus(c.statusReply);
    const auto e = thrown([] { (void)PayCityBase::isDefault(kLingnantongAid); });
    EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
    EXPECT_EQ(e.response(), h(c.carried));
    EXPECT_EQ(sentCommands().size(), c.commands);
  }
}

TEST_F(PayCityBaseTest, SetDefaultFailuresCarryTheFailingReply) {
  installLingnantong(0x07, false);
  const Bytes activate = h("80F001010A4F085943542E55534552");
  band->cannedReply(activate, h("6985"));
  EXPECT_EQ(thrown([] { PayCityBase::setDefault(true, kLingnantongAid); }).response(), h("6985"));
  EXPECT_EQ(sentCommands(), (std::vector<Bytes>{kSelectRegistry, activate}));

  band->clearLog();
  // The refusal canned for the activate command is still in place, but the failing SELECT ends the
  // operation before it is reached.
  band->cannedReply(kSelectRegistry, h("6A82"));
  EXPECT_EQ(thrown([] { PayCityBase::setDefault(true, kLingnantongAid); }).response(), h("6A82"));
  EXPECT_EQ(sentCommands(), std::vector<Bytes>{kSelectRegistry});
  // The canned replies stood in for the band's own handling, so neither attempt changed the
  // applet.
  EXPECT_FALSE(band->applet(kLingnantongAid)->activated);
}

TEST_F(PayCityBaseTest, ChannelFailuresPassThroughAndSendNothing) {
  band->refuseOpen(true, PlatformError{"band", 3, {}});
  const auto refused = thrown([] { (void)PayCityBase::isDefault(kLingnantongAid); });
  EXPECT_EQ(refused.kind(), PayError::Kind::bleError);
  EXPECT_EQ(refused.error()->platformError()->code, 3);
  EXPECT_TRUE(sentCommands().empty());

  releaseBand();
  EXPECT_EQ(thrown([] { PayCityBase::setDefault(true, kLingnantongAid); }).kind(), PayError::Kind::weakRelease);
}

TEST_F(PayCityBaseTest, AnAidTooLongForAShortCommandIsRefusedBeforeAnythingIsSent) {
  // A short command has one byte for its data length, so 255 is the most it can announce.
  const Bytes huge(300, 0xA0);
  EXPECT_EQ(thrown([&] { PayCityBase::setDefault(true, huge); }).kind(), PayError::Kind::paramError);
  // No open means that the length is checked before the channel is touched.
  EXPECT_EQ(band->opens(), 0);
  EXPECT_TRUE(sentCommands().empty());
}

}  // namespace
}  // namespace queldapay
