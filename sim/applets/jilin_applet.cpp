/*
 * Builds a sample card with one directory, whose number contains hex letters as well as decimal
 * digits.
 */
#include "sim/applets/jilin_applet.h"

#include "queldapay/city/pay_city_jilin.h"
#include "queldapay/platform/hex.h"
#include "sim/card_data.h"

namespace queldapay::sim {

SimApplet jilinApplet() {
  SimDirectory files;
  // An empty base gets ten zeros before the number. The leading 0 pads the 19 digits to ten whole
  // bytes and is not part of the card number.
  files.binaryFiles[0x15] = cardFile(placed({}, 10, hex::literal("0190442013579BDF0246")), "20200101", "20301231");
  files.purses[0x02] = 0;  // amount overdrawn
  files.purses[0x03] = 8650;
  // Record 1 is the latest.
  files.recordFiles[0x18] = {
      transitRecord(200, 0x06, "20240410", "174502"),
      transitRecord(3000, 0x02, "20240409", "090000"),
      transitRecord(200, 0x06, "20240408", "081533"),
  };
  // The 3000 top-up also stands among the trips, with the same date and time.
  files.recordFiles[0x1F] = {
      transitRecord(3000, 0x02, "20240409", "090000"),
      transitRecord(5000, 0x02, "20240201", "120000"),
  };

  SimApplet applet;
  applet.aid = PayCityJilin::aid();
  applet.directories[0x3F01] = std::move(files);
  return applet;
}

}  // namespace queldapay::sim
