#include "sim/applets/shenzhen_applet.h"

#include "queldapay/city/pay_city_shenzhen.h"
#include "queldapay/platform/hex.h"
#include "sim/card_data.h"

namespace queldapay::sim {

SimApplet shenzhenApplet() {
  SimDirectory files;
  // The number is stored least significant byte first: 1D4C2B3A is 491531066.
  files.binaryFiles[0x15] = cardFile(placed({}, 16, hex::literal("3A2B4C1D")), "20180101", "20281231");
  files.purses[0x00] = 0x80000000u + 2750;
  // Record 1 is the latest.
  files.recordFiles[0x18] = {
      transitRecord(200, 0x06, "20240815", "184500"),
      transitRecord(10000, 0x02, "20240814", "120000"),
      transitRecord(350, 0x09, "20240813", "075959"),
  };

  SimApplet applet;
  applet.aid = PayCityShenzhen::aid();
  applet.directories[0x1001] = std::move(files);
  return applet;
}

}  // namespace queldapay::sim
