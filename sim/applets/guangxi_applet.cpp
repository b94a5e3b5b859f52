/*
 * Builds a sample card whose files lie in one directory, with the balance split over two purses.
 */
#include "sim/applets/guangxi_applet.h"

#include "queldapay/city/pay_city_guangxi.h"
#include "queldapay/platform/hex.h"
#include "sim/card_data.h"

namespace queldapay::sim {

SimApplet guangxiApplet() {
  SimDirectory files;
  // Ten number bytes from offset 10 end at byte 20, exactly the most that cardFile accepts as
  // head; one more would throw.
  files.binaryFiles[0x15] = cardFile(placed({}, 10, hex::literal("0771000000000001234A")), "20210601", "20310531");
  files.purses[0x02] = 0;  // amount overdrawn
  files.purses[0x03] = 1260;
  // Record 1 is the latest.
  files.recordFiles[0x18] = {
      transitRecord(240, 0x06, "20240512", "183010"),
      transitRecord(2000, 0x02, "20240512", "182900"),
  };
  // Repeats the top-up from the trips, so change both together.
  files.recordFiles[0x1F] = {
      transitRecord(2000, 0x02, "20240512", "182900"),
  };

  SimApplet applet;
  applet.aid = PayCityGuangxi::aid();
  applet.directories[0xADF1] = std::move(files);
  return applet;
}

}  // namespace queldapay::sim
