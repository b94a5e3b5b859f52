#include "queldapay/city/pay_city_base.h"

#include <gtest/gtest.h>

#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/se/pay_transmit.h"
#include "support/fake_channel.h"

namespace queldapay {
namespace {

using testing::FakeChannel;

Bytes h(std::string_view text) { return hex::literal(text); }

const Bytes kSelectRegistry = h("00A4040009A00000015143525300");
const Bytes kLingnantongAid = h("5943542E55534552");
const Bytes kHefeiAid = h("A0000000032300869807010000000000");

class PayCityBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { PayTransmit::shared().setBleDelegate(channel); }
  void TearDown() override { PayTransmit::shared().setBleDelegate(nullptr); }

  std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
};

template <class Body>
PayError thrown(Body body) {
  try {
    body();
  } catch (const PayError& e) {
    return e;
  }
  ADD_FAILURE() << "no PayError thrown";
  return PayError::timeout();
}

TEST(PayCityBaseConstants, Values) {
  EXPECT_EQ(ISD_AID(), h("A000000151000000"));
  EXPECT_EQ(CRS_AID(), h("A00000015143525300"));
  EXPECT_EQ(successRegex(), ".*9000$");
  EXPECT_EQ(dealSuccessRegex(), "\\w*[^0]+\\w*9000$");
  EXPECT_EQ(defaultDealCount, 10);
  EXPECT_EQ(defaultChannel, 0);
}

TEST(PayCityBaseSelect, BuildsSelectByNameWithoutLe) {
  EXPECT_EQ(PayCityBase::select(kLingnantongAid), h("00A40400085943542E55534552"));
  EXPECT_EQ(PayCityBase::select(kHefeiAid), h("00A4040010A0000000032300869807010000000000"));
  EXPECT_EQ(PayCityBase::select({}), h("00A4040000"));
}

TEST_F(PayCityBaseTest, IsDefaultReadsTheEntrysOwnLifeCycle) {
  struct Case {
    const char* entry;  // the GET STATUS data
    bool active;
  };
  const Case cases[] = {
      {"E30F4F085943542E555345529F70020701", true},
      {"E30F4F085943542E555345529F70020700", false},
      {"E30A4F085943542E55534552", false},                      // no life-cycle element
      {"E3114F085943542E55534552A5059F70020701", false},        // only nested deeper
      {"E3149F700207004F085943542E555345529F70021701", true},  // any direct 9F70 child counts
      {"4F085943542E55534552", false},                          // a primitive element has no children
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    channel->sent.clear();
    channel->opens = 0;
    channel->replies = {h("9000"), h(std::string(c.entry) + "9000")};
    EXPECT_EQ(PayCityBase::isDefault(kLingnantongAid), c.active);
    EXPECT_EQ(channel->opens, 1);
    EXPECT_EQ(channel->sent, (std::vector<Bytes>{kSelectRegistry, h("80F240020A4F085943542E55534552")}));
  }
}

TEST_F(PayCityBaseTest, IsDefaultSearchesForTheLongAidToo) {
  channel->replies = {h("9000"), h("E3174F10A00000000323008698070100000000009F70020701" "9000")};
  EXPECT_TRUE(PayCityBase::isDefault(kHefeiAid));
  EXPECT_EQ(channel->sent.at(1), h("80F24002124F10A0000000032300869807010000000000"));
}

TEST_F(PayCityBaseTest, RegistryFailuresCarryTheFailingReply) {
  struct Case {
    const char* name;
    std::vector<std::optional<Bytes>> replies;
    Bytes carried;
    std::size_t commands;
  };
  const Case cases[] = {
      {"registry not selectable", {h("6A82")}, h("6A82"), 1},
      {"GET STATUS refused", {h("9000"), h("6A88")}, h("6A88"), 2},
      {"GET STATUS without data", {h("9000"), h("9000")}, h("9000"), 2},
      {"truncated entry", {h("9000"), h("E3104F0859439000")}, h("E3104F0859439000"), 2},
      {"bytes after the entry", {h("9000"), h("4F0100FF9000")}, h("4F0100FF9000"), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    channel->sent.clear();
    channel->replies.assign(c.replies.begin(), c.replies.end());
    const auto e = thrown([] { (void)PayCityBase::isDefault(kLingnantongAid); });
    EXPECT_EQ(e.kind(), PayError::Kind::errorApduResponse);
    EXPECT_EQ(e.response(), c.carried);
    EXPECT_EQ(channel->sent.size(), c.commands);
  }
}

TEST_F(PayCityBaseTest, SetDefaultActivatesAndDeactivates) {
  channel->replies = {h("9000"), h("9000"), h("9000"), h("9000")};
  PayCityBase::setDefault(true, kLingnantongAid);
  PayCityBase::setDefault(false, kLingnantongAid);
  EXPECT_EQ(channel->opens, 2);
  EXPECT_EQ(channel->sent, (std::vector<Bytes>{kSelectRegistry, h("80F001010A4F085943542E55534552"), kSelectRegistry,
                                               h("80F001000A4F085943542E55534552")}));

  channel->sent.clear();
  channel->replies = {h("9000"), h("6985")};
  EXPECT_EQ(thrown([] { PayCityBase::setDefault(true, kLingnantongAid); }).response(), h("6985"));

  channel->sent.clear();
  channel->replies = {h("6A82")};
  EXPECT_EQ(thrown([] { PayCityBase::setDefault(true, kLingnantongAid); }).response(), h("6A82"));
  EXPECT_EQ(channel->sent.size(), 1u);
}

TEST_F(PayCityBaseTest, ChannelFailuresPassThroughAndSendNothing) {
  channel->openResult = false;
  channel->openError = PlatformError{"band", 3, {}};
  EXPECT_EQ(thrown([] { (void)PayCityBase::isDefault(kLingnantongAid); }).kind(), PayError::Kind::bleError);
  EXPECT_TRUE(channel->sent.empty());

  channel.reset();
  EXPECT_EQ(thrown([] { PayCityBase::setDefault(true, kLingnantongAid); }).kind(), PayError::Kind::weakRelease);
}

TEST_F(PayCityBaseTest, AnAidTooLongForAShortCommandIsRefusedBeforeAnythingIsSent) {
  const Bytes huge(300, 0xA0);
  EXPECT_EQ(thrown([&] { PayCityBase::setDefault(true, huge); }).kind(), PayError::Kind::paramError);
  EXPECT_EQ(channel->opens, 0);
  EXPECT_TRUE(channel->sent.empty());
}

}  // namespace
}  // namespace queldapay
