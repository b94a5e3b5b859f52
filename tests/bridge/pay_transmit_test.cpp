/*
 * Tests the shared PayTransmit bridge between the library and the host's NFC channel, using fake
 * channels that record what they are asked to do. The fixture installs a new fake before each test
 * and clears it afterwards, because the bridge is one shared object whose state would otherwise
 * carry over. Tests then change the fake's scripted results, or swap the channel, and call
 * openNFCChannel or transmit to see which value or PayError comes back. The debug printing test
 * needs no channel, so it runs without the fixture.
 */
#include "queldapay/bridge/pay_transmit.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string_view>

#include "queldapay/profile/pay_error.h"
#include "support/fake_channel.h"
#include "support/throwing_channel.h"

namespace queldapay {
namespace {

using testing::FakeChannel;

class PayTransmitTest : public ::testing::Test {
 protected:
  void SetUp() override { PayTransmit::shared().setBleDelegate(channel); }
  void TearDown() override { PayTransmit::shared().setBleDelegate(nullptr); }
  // The tests must hold this reference for as long as the bridge is to find the channel: resetting
  // it is how the first case below simulates a host that let its object go.
  std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
};

// No channel object is weakRelease either way; its text tells a host that let its object go from one
// that never set any.
TEST_F(PayTransmitTest, AMissingChannelGivesWeakReleaseAndSaysWhyAndSendsNothing) {
  struct Case {
    const char* name;
    std::function<void()> loseChannel;
    std::string_view what;
  };
  const Case cases[] = {
      {"released by the host", [&] { channel.reset(); }, "weakRelease: the host released its NFC channel object"},
      {"none set", [] { PayTransmit::shared().setBleDelegate(nullptr); },
       "weakRelease: no NFC channel object has been set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves this pointer null, so each case needs its own live channel before it
    // loses it.
    channel = std::make_shared<FakeChannel>();
    PayTransmit::shared().setBleDelegate(channel);
    c.loseChannel();
    for (const auto& call : {std::function<void()>([] { PayTransmit::shared().openNFCChannel(); }),
                             std::function<void()>([] { (void)PayTransmit::shared().transmit(Bytes{0x00}); })}) {
      try {
        call();
        // Records the failure without leaving the test, so the remaining call and cases still run.
        ADD_FAILURE() << "no error";
      } catch (const PayError& e) {
        EXPECT_EQ(e.kind(), PayError::Kind::weakRelease);
        EXPECT_EQ(std::string_view(e.what()), c.what);
      }
    }
    if (channel) {  // still alive, only no longer the bridge's
      EXPECT_EQ(channel->opens, 0);
      EXPECT_TRUE(channel->sent.empty());
    }
  }
}

TEST_F(PayTransmitTest, OpenCountsOnlyTheBoolean) {
  channel->openError = PlatformError{"host", 1, {}};
  EXPECT_NO_THROW(PayTransmit::shared().openNFCChannel());  // true with an error object is open

  // With a false result the host's error object is passed on, so its domain "host" must survive.
  channel->openResult = false;
  try {
    PayTransmit::shared().openNFCChannel();
    FAIL();
  } catch (const PayError& e) {
    // Stops here on any other kind, before the error pointers below are followed.
    ASSERT_EQ(e.kind(), PayError::Kind::bleError);
    EXPECT_EQ(e.error()->platformError()->domain, "host");
  }

  // A false result with no error object must still give a bleError, filled from the generic
  // channel error.
  channel->openError.reset();
  try {
    PayTransmit::shared().openNFCChannel();
    FAIL();
  } catch (const PayError& e) {
    ASSERT_EQ(e.kind(), PayError::Kind::bleError);
    EXPECT_EQ(e.error()->platformError()->domain, PayTransmit::genericChannelError().domain);
  }
}

TEST_F(PayTransmitTest, TransmitReturnsTheReplyUnchanged) {
  // One entry is used per transmit, in order: 6A82 comes back as plain data, an empty reply is
  // still a reply, and only nullopt throws. The failed third command was sent too, hence three in
  // the log.
  channel->replies = {Bytes{0x6A, 0x82}, Bytes{}, std::nullopt};
  const Bytes command{0x00, 0xA4, 0x04, 0x00};
  EXPECT_EQ(PayTransmit::shared().transmit(command), (Bytes{0x6A, 0x82}));
  EXPECT_EQ(PayTransmit::shared().transmit(command), Bytes{});
  EXPECT_THROW((void)PayTransmit::shared().transmit(command), PayError);
  ASSERT_EQ(channel->sent.size(), 3u);
  EXPECT_EQ(channel->sent[0], command);
}

TEST_F(PayTransmitTest, ALaterChannelReplacesTheFirst) {
  auto second = std::make_shared<FakeChannel>();
  PayTransmit::shared().setBleDelegate(second);
  (void)PayTransmit::shared().transmit(Bytes{0x01});
  EXPECT_TRUE(channel->sent.empty());
  EXPECT_EQ(second->sent.size(), 1u);
}

// Whatever the host's channel throws reaches the library's callers as the channel's error; a PayError
// the host throws passes unchanged.
TEST_F(PayTransmitTest, WhatTheChannelThrowsBecomesBleError) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    PayError::Kind kind;
  };
  const Case cases[] = {
      {"a std::exception", [] { throw std::runtime_error("link lost"); }, PayError::Kind::bleError},
      {"something else", [] { throw 42; }, PayError::Kind::bleError},
      {"a PayError", [] { throw PayError::timeout(); }, PayError::Kind::timeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This local reference keeps the throwing channel alive while both calls run.
    auto throwing = std::make_shared<testing::ThrowingChannel>(channel);
    PayTransmit::shared().setBleDelegate(throwing);
    throwing->onOpen = c.thrower;
    throwing->onTransmit = c.thrower;
    for (const auto& call : {std::function<void()>([] { PayTransmit::shared().openNFCChannel(); }),
                             std::function<void()>([] { (void)PayTransmit::shared().transmit(Bytes{0x00}); })}) {
      try {
        call();
        ADD_FAILURE() << "no error";
      } catch (const PayError& e) {
        EXPECT_EQ(e.kind(), c.kind);
      }
    }
  }
  EXPECT_TRUE(channel->sent.empty());
}

TEST(PayTransmitDebug, PrintsOnlyWhenSwitchedOn) {
  auto& bridge = PayTransmit::shared();
  ASSERT_FALSE(bridge.debugPrinting());  // off by default
  ::testing::internal::CaptureStdout();
  bridge.debugPrint("hidden");
  bridge.setDebugPrinting(true);
  bridge.debugPrint("shown");
  // Switched off again because the setting is shared and the assertion at the top relies on it
  // being off.
  bridge.setDebugPrinting(false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "shown\n");
}

}  // namespace
}  // namespace queldapay
