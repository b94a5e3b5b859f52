#include "city/applet_pin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "queldapay/city/pay_city_suzhou.h"
#include "queldapay/city/pay_city_wuhan.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/applets/suzhou_applet.h"
#include "sim/applets/wuhan_applet.h"
#include "support/sim_fixture.h"

namespace queldapay {
namespace {

// The two readers that present a PIN, each through its own setter and a read whose third command is
// the VERIFY.
struct PinReader {
  const char* name;
  void (*setPin)(std::string_view);
  sim::SimApplet (*applet)();
  std::function<void()> read;
};

const PinReader kReaders[] = {
    {"Suzhou", PayCitySuzhou::setVerifyPin, sim::suzhouApplet, [] { (void)PayCitySuzhou().getBance(); }},
    {"Wuhan", PayCityWuhan::setPin, sim::wuhanApplet, [] { (void)PayCityWuhan().getDealRecords(); }},
};

const Bytes kDefaultVerify = hex::literal("0020000003580729");

class AppletPinTest : public testing::SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    for (const auto& reader : kReaders) band->installApplet(reader.applet());
  }
  void TearDown() override {
    for (const auto& reader : kReaders) reader.setPin("580729");
    SimBandTest::TearDown();
  }

  // The VERIFY that the reader's read sends.
  Bytes presented(const PinReader& reader) {
    band->clearLog();
    try {
      reader.read();
    } catch (const PayError&) {
      // A PIN the card refuses still shows in the command.
    }
    return sentCommands().at(2);
  }
};

// Like every secret setting, the PIN can be replaced but not read back: what is refused leaves the
// PIN the card is shown unchanged, and the refusal does not echo what was given.
TEST_F(AppletPinTest, AnythingButSixDecimalDigitsIsRefusedAndChangesNothing) {
  const char* const refused[] = {"",        "58072",   "5807290", "58O729", "58072a", "-58072",
                                 " 58072",  "58072\n", "5807 9",  "58 729", "ABCDEF", "５８０７２９"};
  for (const auto& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    for (const char* pin : refused) {
      SCOPED_TRACE(pin);
      try {
        reader.setPin(pin);
        ADD_FAILURE() << "accepted";
      } catch (const PayError& e) {
        EXPECT_EQ(e.kind(), PayError::Kind::paramError);
        if (*pin != '\0') {
          EXPECT_EQ(e.msg().find(pin), std::string::npos);
        }
      }
    }
    EXPECT_EQ(presented(reader), kDefaultVerify);
  }
}

// Each reader keeps its own PIN, and neither setting nor presenting one prints anything, even with
// debug printing on.
TEST_F(AppletPinTest, EachReaderPresentsItsOwnSettingAndPrintsNothing) {
  PayTransmit::shared().setDebugPrinting(true);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  kReaders[0].setPin("012345");
  const Bytes suzhou = presented(kReaders[0]);
  const Bytes wuhan = presented(kReaders[1]);
  kReaders[1].setPin("999999");
  const Bytes suzhouAgain = presented(kReaders[0]);
  const Bytes wuhanAgain = presented(kReaders[1]);
  const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  PayTransmit::shared().setDebugPrinting(false);

  EXPECT_EQ(suzhou, hex::literal("0020000003012345"));
  EXPECT_EQ(wuhan, kDefaultVerify);
  EXPECT_EQ(suzhouAgain, hex::literal("0020000003012345"));
  EXPECT_EQ(wuhanAgain, hex::literal("0020000003999999"));
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace queldapay
