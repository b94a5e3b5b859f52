// The card-content commands that the simulated card-issuing server sends, and the faults a card
// answers them with.
#include "sim/sim_card_content.h"

#include <gtest/gtest.h>

#include "support/sim_fixture.h"

namespace queldapay::testing {
namespace {

using sim::SimCardContent;

// Adds the card-content commands to the fixture's band and offers helpers that build their data
// fields.
class SimCardContentTest : public SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    // The base set-up comes first because the band belongs to the base fixture. The returned
    // object is kept so that tests can look at the load files.
    content = SimCardContent::attach(*band);
    std::optional<PlatformError> error;
    // The open puts the selection in the issuer domain, where loading and installing begin.
    ASSERT_TRUE(band->openNFCChannelAndReturnError(error));
  }

  std::string send(const Bytes& command) {
    std::optional<PlatformError> error;
    const auto reply = band->transmit(command, error);
    return reply ? hex::encode(*reply) : "<none>";
  }
  std::string send(std::string_view hexText) { return send(h(hexText)); }

  // Appends a one-byte length and the data to a four-byte header, without Le. More than 255 bytes
  // would wrap the length.
  static Bytes withLc(std::string_view header, const Bytes& data) {
    Bytes out = h(header);
    out.push_back(static_cast<std::uint8_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }

  // Puts a one-byte length before the value, with the same limit of 255; an empty value becomes a
  // single 00.
  static Bytes lv(const Bytes& b) {
    Bytes out{static_cast<std::uint8_t>(b.size())};
    out.insert(out.end(), b.begin(), b.end());
    return out;
  }

  // Loads the code of `app` the way the server does.
  void load(const Bytes& app) {
    Bytes data = lv(SimCardContent::loadFileAid(app));
    // Four zero lengths leave the remaining fields of INSTALL [for load] empty.
    data.insert(data.end(), {0, 0, 0, 0});
    ASSERT_EQ(send(withLc("80E60200", data)), "9000");
    const Bytes code = SimCardContent::loadFileData(app);
    // The code goes in two blocks because one length byte cannot cover more than 255 bytes. P2
    // numbers the blocks from 00, and P1 80 marks the last. The split needs at least 200 bytes of
    // code and at most 255 after them.
    ASSERT_EQ(send(withLc("80E80000", Bytes(code.begin(), code.begin() + 200))), "9000");
    ASSERT_EQ(send(withLc("80E88001", Bytes(code.begin() + 200, code.end()))), "9000");
  }

  void install(const Bytes& app, std::string_view expected = "9000") {
    const Bytes lf = SimCardContent::loadFileAid(app);
    Bytes data = lv(lf);
    // The load file's AID stands twice, as load file and as module, followed by the applet's AID,
    // one privilege byte and empty parameters. Each field gets its own length, so C900 is sent as
    // 02C900; the 00 at the end is an empty token.
    for (const auto& part : {lf, app, Bytes{0x00}, h("C900")}) {
      const Bytes field = lv(part);
      data.insert(data.end(), field.begin(), field.end());
    }
    data.push_back(0x00);
    EXPECT_EQ(send(withLc("80E60C00", data)), expected);
  }

  const Bytes app = h("A0000006320101050000000000000001");
  std::shared_ptr<SimCardContent> content;
};

TEST_F(SimCardContentTest, LoadInstallPersonaliseAndTopUp) {
  EXPECT_EQ(send("80F22000024F00"), "6a88");
  load(app);
  EXPECT_EQ(send("80F22000024F00"), hex::encode(Bytes{0x4F, static_cast<std::uint8_t>(SimCardContent::loadFileAid(app).size())}) +
                                           hex::encode(SimCardContent::loadFileAid(app)) + "9000");
  install(app);
  EXPECT_EQ(band->applet(app)->lifeCycle, 0x03);
  install(app, "6985");  // already there

  ASSERT_EQ(send(withLc("00A40400", app)), "9000");
  // The data is the directory, a kind (02 purse, 01 binary file), the identifier, a length and the
  // value. Directory 0000 stands for the root.
  ASSERT_EQ(send(withLc("80E20000", h("3F01020004000003E8"))), "9000");  // purse 00 in 3F01: 1000
  ASSERT_EQ(send(withLc("80E20000", h("0000010303AABBCC"))), "9000");    // binary file 03 in the root
  EXPECT_EQ(band->applet(app)->directories.at(0x3F01).purses.at(0x00), 1000u);
  EXPECT_EQ(band->applet(app)->root.binaryFiles.at(0x03), h("AABBCC"));

  const std::string init = send(withLc("80500002", h("01000001F4112233445566")));  // 500
  // 16 bytes of data and the status word make 18 bytes, or 36 characters; the old balance comes
  // first.
  ASSERT_EQ(init.size(), 36u);
  EXPECT_EQ(init.substr(0, 8), "000003e8");
  const Bytes reply = h(init);
  // The MAC is computed from the reply's bytes 8 to 11, its big-endian bytes 4 and 5, and the
  // amount, which must be the one sent in the INITIALIZE.
  const Bytes mac = SimCardContent::mac2(ByteView(reply).subspan(8, 4),
                                         static_cast<std::uint16_t>(reply[4] << 8 | reply[5]), 500);
  Bytes credit = h("20240401120000");
  credit.insert(credit.end(), mac.begin(), mac.end());
  // Four bytes of data, 8 characters, come before the status word.
  EXPECT_EQ(send(withLc("80520000", credit)).substr(8), "9000");
  // 1000 + 500. No SELECT of 3F01 was sent, yet the credit lands in the purse there.
  EXPECT_EQ(band->applet(app)->directories.at(0x3F01).purses.at(0x00), 1500u);
}

TEST_F(SimCardContentTest, FaultsOfTheCardContentCommands) {
  install(app, "6a88");                                                   // nothing loaded
  EXPECT_EQ(send(withLc("80E80000", h("C401"))), "6985");                 // LOAD without INSTALL [for load]
  Bytes announce = lv(SimCardContent::loadFileAid(app));
  announce.insert(announce.end(), {0, 0, 0, 0});
  ASSERT_EQ(send(withLc("80E60200", announce)), "9000");
  EXPECT_EQ(send(withLc("80E80001", h("C401"))), "6a86");                 // block out of order
  // Announcing again starts the load over, so block 00 is expected next.
  ASSERT_EQ(send(withLc("80E60200", announce)), "9000");
  // C4 announces five bytes and one follows; as P1 marks the last block, no more can come.
  EXPECT_EQ(send(withLc("80E88000", h("C40501"))), "6a80");               // truncated code
  EXPECT_TRUE(content->loadFiles().empty());

  load(app);
  install(app);
  ASSERT_EQ(send(withLc("00A40400", app)), "9000");
  ASSERT_EQ(send(withLc("80E20000", h("000002000400000000"))), "9000");
  // Wrong MAC2: refused, and the purse is unchanged.
  ASSERT_EQ(send(withLc("80500002", h("0100000064112233445566"))).size(), 36u);
  EXPECT_EQ(send(withLc("80520000", h("2024040112000000000000"))), "9302");
  // The wrong MAC has ended the load, so a second try is refused without another INITIALIZE.
  EXPECT_EQ(send(withLc("80520000", h("2024040112000000000000"))), "6985");  // no load in progress
  EXPECT_EQ(band->applet(app)->root.purses.at(0x00), 0u);

  // Personalised and selectable: no more STORE DATA.
  ASSERT_EQ(send("00A4040008A000000151000000"), "9000");
  // Tag 4F, length 16 and the applet's AID; SET STATUS and DELETE below both use it to name the
  // applet.
  Bytes status = h("4F10");
  status.insert(status.end(), app.begin(), app.end());
  ASSERT_EQ(send(withLc("80F04007", status)), "9000");
  ASSERT_EQ(send(withLc("00A40400", app)), "9000");
  EXPECT_EQ(send(withLc("80E20000", h("000002000400000001"))), "6985");

  // Locked: not selectable until unlocked.
  ASSERT_EQ(send("00A4040008A000000151000000"), "9000");
  ASSERT_EQ(send(withLc("80F04080", status)), "9000");
  EXPECT_EQ(send(withLc("00A40400", app)), "6a82");
  // A refused SELECT of a locked applet leaves the previous selection in place, so the issuer
  // domain need not be selected again.
  ASSERT_EQ(send(withLc("80F04000", status)), "9000");
  EXPECT_EQ(send(withLc("00A40400", app)), "9000");

  // The load file stays while an applet uses it; then both go.
  ASSERT_EQ(send("00A4040008A000000151000000"), "9000");
  const Bytes lfAid = SimCardContent::loadFileAid(app);
  Bytes lf{0x4F, static_cast<std::uint8_t>(lfAid.size())};
  lf.insert(lf.end(), lfAid.begin(), lfAid.end());
  EXPECT_EQ(send(withLc("80E40000", lf)), "6985");
  // The applet has to go first; only then is the load file unused and its deletion accepted.
  EXPECT_EQ(send(withLc("80E40000", status)), "9000");
  EXPECT_EQ(send(withLc("80E40000", status)), "6a88");
  EXPECT_EQ(send(withLc("80E40000", lf)), "9000");
  EXPECT_TRUE(content->loadFiles().empty());
}

// A load lasts one selection, as on a card: whatever resets the selection between INITIALIZE FOR
// LOAD and CREDIT FOR LOAD ends it, the right MAC2 notwithstanding.
TEST_F(SimCardContentTest, ALoadEndsWithTheSelection) {
  const Bytes other = h("A0000006320101050000000000000002");
  const Bytes locked = h("A0000006320101050000000000000003");
  const Bytes unknown = h("A0000006320101050000000000000004");
  // 87 is the life cycle 07 with the lock bit 80 set. The unknown AID is deliberately not
  // installed.
  for (const auto& [aid, lifeCycle] : {std::pair{other, 0x07}, std::pair{locked, 0x87}}) {
    sim::SimApplet applet;
    applet.aid = aid;
    applet.lifeCycle = static_cast<std::uint8_t>(lifeCycle);
    band->installApplet(applet);
  }
  load(app);
  install(app);
  ASSERT_EQ(send(withLc("00A40400", app)), "9000");
  ASSERT_EQ(send(withLc("80E20000", h("3F01020004000003E8"))), "9000");

  // The open, if wanted, comes before the selects; credit is the status word expected from CREDIT
  // FOR LOAD.
  struct Case {
    const char* between;
    bool reopen;
    std::vector<Bytes> selects;  // after the open, if any
    const char* credit;
  };
  const Case cases[] = {
      {"nothing", false, {}, "9000"},
      {"SELECT of the same applet", false, {app}, "6985"},
      {"SELECT of another applet, then back", false, {other, app}, "6985"},
      {"SELECT of an AID not on the card, then back", false, {unknown, app}, "6985"},
      {"SELECT of a locked applet, refused", false, {locked}, "6985"},
      {"an open, then SELECT", true, {app}, "6985"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.between);
    // The cases share one purse, and the first raises it from 1000 to 1100, so the balance is read
    // afresh each time.
    const std::uint32_t before = band->applet(app)->directories.at(0x3F01).purses.at(0x00);
    const Bytes init = h(send(withLc("80500002", h("0100000064112233445566"))));  // 100
    ASSERT_EQ(init.size(), 18u);
    if (c.reopen) {
      std::optional<PlatformError> error;
      ASSERT_TRUE(band->openNFCChannelAndReturnError(error));
    }
    for (const auto& aid : c.selects) (void)send(withLc("00A40400", aid));
    // The right applet is selected in every case, so a 6985 below can be put down to the ended
    // load and not to a wrong selection.
    ASSERT_EQ(band->selectedAid(), app);

    Bytes credit = h("20240401120000");
    const Bytes mac = SimCardContent::mac2(ByteView(init).subspan(8, 4),
                                           static_cast<std::uint16_t>(init[4] << 8 | init[5]), 100);
    credit.insert(credit.end(), mac.begin(), mac.end());
    const std::string reply = send(withLc("80520000", credit));
    // Compares just the status word, as a successful credit has data before it.
    EXPECT_EQ(reply.substr(reply.size() - 4), c.credit);
    const std::uint32_t after = band->applet(app)->directories.at(0x3F01).purses.at(0x00);
    EXPECT_EQ(after, std::string(c.credit) == "9000" ? before + 100 : before);
  }
}

}  // namespace
}  // namespace queldapay::testing
