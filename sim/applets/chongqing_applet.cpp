/*
 * Fills the two applications of one sample card, each with its files directly in root instead of
 * in a numbered directory.
 */
#include "sim/applets/chongqing_applet.h"

#include "queldapay/city/pay_city_chongqing.h"
#include "queldapay/platform/hex.h"
#include "sim/card_data.h"

namespace queldapay::sim {

SimApplet chongqingApplet() {
  SimApplet applet;
  applet.aid = PayCityChongqing::aid();
  // The base already has its full length, so the eight number bytes overwrite zeros and the file
  // does not grow.
  applet.root.binaryFiles[0x05] = placed(Bytes(48, 0x00), 12, hex::literal("2300010012345678"));
  return applet;
}

SimApplet chongqingSecondApplication() {
  SimApplet application;
  application.aid = hex::literal("A00000000386980701");
  SimDirectory& files = application.root;
  // cardFile would put the dates at 20 and 24, so placed sets them here.
  files.binaryFiles[0x15] = placed(placed(Bytes(32, 0x00), 4, bcd("20210501")), 8, bcd("20310430"));
  files.purses[0x00] = 2650;
  // Record 1 is the latest.
  files.recordFiles[0x18] = {
      transitRecord(200, 0x06, "20240312", "183040"),
      transitRecord(5000, 0x02, "20240311", "090000"),
      transitRecord(200, 0x06, "20240310", "073015"),
  };
  files.recordFiles[0x1F] = {
      transitRecord(5000, 0x02, "20240311", "090000"),
      transitRecord(3000, 0x02, "20240201", "120000"),
  };
  return application;
}

}  // namespace queldapay::sim
