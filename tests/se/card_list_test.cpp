/*
 * Exercises the card listing: select the contactless registry, send GET STATUS, ask for next pages
 * while the reply ends in 63 10, then join the pages and match the entries against the known
 * transit cards. Simulated applets or hand-written replies supply the registry, and the tests
 * compare both the cards returned and the exact commands sent. Page size is varied to force
 * splits, the page limit and failures halfway. The current Lingnantong sub-city is shared state
 * that a listing can change.
 */
#include <gtest/gtest.h>

#include "queldapay/city/pay_city_hefei.h"
#include "queldapay/city/pay_city_lingnantong.h"
#include "queldapay/city/pay_city_xi_an.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/se/pay_se.h"
#include "sim/applets/hefei_applet.h"
#include "sim/applets/xi_an_applet.h"
#include "support/sim_fixture.h"
#include "support/thrown.h"

namespace queldapay {
namespace {

using testing::thrown;

// SELECT by name with a nine-byte AID. It must come first, since the GET STATUS commands below are
// answered by the selected registry.
const std::string kSelectRegistry = "00a4040009a00000015143525300";
const std::string kFirst = "80f24002024f00";
// Differs from the first request only in P2: 03 asks for the next occurrence where 02 starts from
// the beginning.
const std::string kNext = "80f24003024f00";

sim::SimApplet applet(Bytes aid, bool activated, std::uint8_t lifeCycle = 0x07) {
  sim::SimApplet a;
  a.aid = std::move(aid);
  a.activated = activated;
  a.lifeCycle = lifeCycle;
  return a;
}

class CardListTest : public testing::SimBandTest {
 protected:
  void TearDown() override {
    // The sub-city is static and would otherwise leak from one test into the next.
    PayCityLingnantong::setCity(CityLingnantong::guangzhou);
    SimBandTest::TearDown();
  }
  // The commands of a listing that took `pages` GET STATUS replies.
  static std::vector<std::string> listing(std::size_t pages) {
    std::vector<std::string> out{kSelectRegistry, kFirst};
    // `pages` must be at least 1, because the first reply is counted in it: listing(3) is the
    // select, one first request and two next requests.
    out.insert(out.end(), pages - 1, kNext);
    return out;
  }

  const Bytes lingnantongAid = PayCity::lingnantong(CityLingnantong::guangzhou).info().aid;
  PaySE se;
};

TEST_F(CardListTest, InstalledCardsComeInCatalogOrderWithTheirState) {
  // Installed in another order than the one expected below, so the result cannot simply mirror the
  // registry.
  band->installApplet(sim::xiAnApplet());
  band->installApplet(applet(lingnantongAid, true, 0x17));
  band->installApplet(applet(hex::literal("A000000003000000"), true));  // not a transit card we know
  auto hefei = sim::hefeiApplet();
  hefei.activated = true;
  band->installApplet(hefei);
  PayCityLingnantong::setCity(CityLingnantong::foushan);

  const auto cards = se.queryCardListFromDevice();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].city, PayCity::hefei());
  EXPECT_EQ(cards[0].aid, PayCityHefei::aid());
  EXPECT_EQ(cards[0].cityId, "1551");
  EXPECT_EQ(cards[0].cityName, "合肥MOC");
  EXPECT_TRUE(cards[0].isActivity);
  // Lingnantong is listed as its catalog entry, whatever sub-city was current.
  EXPECT_EQ(cards[1].city, PayCity::lingnantong(CityLingnantong::guangzhou));
  EXPECT_EQ(cards[1].cityName, "广州");
  EXPECT_EQ(cards[1].cityId, "0020");
  EXPECT_TRUE(cards[1].isActivity);  // life cycle 17 counts too
  EXPECT_EQ(cards[2].city, PayCity::xian());
  EXPECT_FALSE(cards[2].isActivity);
  // A listing has a side effect: Foushan was current before it, Guangzhou is afterwards.
  EXPECT_EQ(PayCityLingnantong::city(), CityLingnantong::guangzhou);

  EXPECT_EQ(band->opens(), 1);
  EXPECT_EQ(sentHex(), listing(1));
}

TEST_F(CardListTest, PagesSplitInsideAnEntryAreJoined) {
  band->installApplet(sim::hefeiApplet());
  band->installApplet(applet(lingnantongAid, false));
  auto xian = sim::xiAnApplet();
  xian.activated = true;
  band->installApplet(xian);
  // Neither entry boundary, at byte 25 or 43, is a multiple of 7, so the fourth and the seventh
  // page each hold the end of one entry and the start of the next. The tenth page carries the last
  // 5 bytes.
  band->setStatusPageBytes(7);  // entries of 25, 18 and 25 bytes: 68 bytes in 10 pages

  const auto cards = se.queryCardListFromDevice();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_FALSE(cards[0].isActivity);
  EXPECT_FALSE(cards[1].isActivity);
  EXPECT_TRUE(cards[2].isActivity);
  EXPECT_EQ(sentHex(), listing(10));
}

// A 6A 88 to the first request means there is nothing to list: the result is an empty list, not a
// PayError, and no next page is asked for.
TEST_F(CardListTest, EmptyRegistry) {
  EXPECT_TRUE(se.queryCardListFromDevice().empty());  // GET STATUS answers 6A 88
  EXPECT_EQ(band->log().back().reply, h("6A88"));
  EXPECT_EQ(sentHex(), listing(1));
}

TEST_F(CardListTest, LifeCycleValuesThatAreNotListed) {
  // Life cycle 0F keeps a card off the list even when it is activated, whereas 07 is listed even
  // when it is not.
  band->installApplet(applet(PayCityHefei::aid(), true, 0x0F));
  band->installApplet(applet(PayCityXiAn::aid(), true, 0x07));
  band->updateApplet(PayCityXiAn::aid(), [](sim::SimApplet& a) { a.activated = false; });
  const auto cards = se.queryCardListFromDevice();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].city, PayCity::xian());
}

TEST_F(CardListTest, TheStateMustFollowTheAidDirectly) {
  // The replies below are built by hand. Length 17 is 23 bytes: 4F 10 and the 16-byte AID make 18,
  // and 9F 70 02 with life cycle and activation makes 5. Length 1A adds the three bytes 80 01 00.
  const auto hefei = hex::encode(PayCityHefei::aid());
  const auto xian = hex::encode(PayCityXiAn::aid());
  // Hefei appears twice, inactive then active: active wins.
  band->cannedReply(h(kFirst), h("61174f10" + hefei + "9f70020700" + "61174f10" + hefei + "9f70020701" + "6310"));
  // The first next page is exactly 63 10: the listing goes on and gains nothing. The second gives
  // Xi'an with another element between its AID and its state, which does not count.
  auto nextPages = std::make_shared<int>(0);
  band->addCommandHandler([nextPages, xian](ByteView command, sim::SimBand&) -> std::optional<Bytes> {
    // Other commands get nullopt and are answered as usual, so the select and the first page do
    // not count as next pages.
    if (hex::encode(command) != kNext) return std::nullopt;
    return hex::literal(++*nextPages == 1 ? "6310" : "611a4f10" + xian + "8001009f70020701" + "9000");
  });

  const auto cards = se.queryCardListFromDevice();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].city, PayCity::hefei());
  EXPECT_TRUE(cards[0].isActivity);
  EXPECT_EQ(sentHex(), listing(3));
}

TEST_F(CardListTest, RefusedRegistrySelect) {
  band->installApplet(sim::hefeiApplet());
  // Unlike getCplc, which goes on after a refused select, the listing stops here and sends no GET
  // STATUS.
  band->cannedReply(h(kSelectRegistry), h("6A82"));
  const auto e = thrown([&] { (void)se.queryCardListFromDevice(); });
  EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
  EXPECT_EQ(e.response(), h("6A82"));
  EXPECT_EQ(sentHex(), std::vector<std::string>{kSelectRegistry});
}

// Unknown applets whose registry entries (9 bytes + the AID) fill exactly `totalBytes`.
void installListingOf(sim::SimBand& band, std::size_t totalBytes) {
  std::vector<std::size_t> entries;
  std::size_t left = totalBytes;
  // An entry takes 14 to 25 bytes, for AIDs of 5 to 16 bytes. Stopping at 38 leaves at least 14
  // for the rest: 39 becomes 25 and 14.
  while (left > 38) {
    entries.push_back(25);
    left -= 25;
  }
  if (left <= 25) {
    entries.push_back(left);
  } else {
    // 257 leaves 32 after nine entries of 25, split into 16 and 16; 258 leaves 33, split into 16
    // and 17.
    entries.push_back(left / 2);
    entries.push_back(left - left / 2);
  }
  std::uint8_t serial = 0;
  for (const auto entry : entries) {
    // Stops totals that cannot be split this way: a rest of 26 would give two entries of 13, too
    // short for a 5-byte AID.
    ASSERT_GE(entry, 14u);
    Bytes aid(entry - 9, 0xD0);
    // The serial keeps AIDs of equal length distinct, so that each applet is an entry of its own.
    aid[1] = serial++;
    band.installApplet(applet(aid, false));
  }
}

TEST_F(CardListTest, AtMost256NextPages) {
  band->setStatusPageBytes(1);
  installListingOf(*band, 257);  // 1 + 256 pages: the registry ends it in time
  EXPECT_TRUE(se.queryCardListFromDevice().empty());
  EXPECT_EQ(sentHex(), listing(257));

  auto more = std::make_shared<sim::SimBand>();
  // The bridge holds its channel weakly, so `more` has to stay in scope until the listing is over.
  PayTransmit::shared().setBleDelegate(more);
  more->setStatusPageBytes(1);
  installListingOf(*more, 258);  // still more after 256 next pages
  const auto e = thrown([&] { (void)se.queryCardListFromDevice(); });
  EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
  EXPECT_EQ(e.response(), more->log().back().reply);
  // One byte of data and the two status bytes: the error carries the last page, not the joined
  // data.
  EXPECT_EQ(e.response().size(), 3u);
  EXPECT_EQ(more->commands().size(), 1u + 1u + 256u);
}

TEST_F(CardListTest, ChannelLostDuringTheListing) {
  band->installApplet(sim::hefeiApplet());
  band->installApplet(sim::xiAnApplet());
  band->setStatusPageSize(1);
  auto sent = std::make_shared<int>(0);
  // The host lets its channel object go while the first page is on its way.
  band->addCommandHandler([this, sent](ByteView command, sim::SimBand&) -> std::optional<Bytes> {
    // Counted here and not read from the band's log, because the band is gone by the time of the
    // check.
    ++*sent;
    if (hex::encode(command) == kFirst) releaseBand();
    return std::nullopt;
  });
  EXPECT_EQ(thrown([&] { (void)se.queryCardListFromDevice(); }).kind(), PayError::Kind::weakRelease);
  EXPECT_EQ(*sent, 2);
}

TEST_F(CardListTest, TransmitErrorOnANextPage) {
  band->installApplet(sim::hefeiApplet());
  band->installApplet(sim::xiAnApplet());
  band->setStatusPageSize(1);
  // The third command is the first next page, after the select and the first request. It is logged
  // although it fails, hence listing(2) below.
  band->failTransmitAt(3, PlatformError{"band", 5, {}});
  const auto e = thrown([&] { (void)se.queryCardListFromDevice(); });
  EXPECT_EQ(e.kind(), PayError::Kind::bleError);
  EXPECT_EQ(e.error()->platformError()->code, 5);
  EXPECT_EQ(sentHex(), listing(2));
}

}  // namespace
}  // namespace queldapay
