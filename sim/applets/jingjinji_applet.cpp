/*
 * Builds a sample card with one directory, whose stored number has a counterpart constant in the
 * header.
 */
#include "sim/applets/jingjinji_applet.h"

#include "queldapay/city/pay_city_jingjinji.h"
#include "queldapay/platform/hex.h"
#include "sim/card_data.h"

namespace queldapay::sim {

SimApplet jingjinjiApplet() {
  SimDirectory files;
  // Without its leading 0 this is jingjinjiCardNumber in upper case; change the two together. The
  // end date is a real leap day, since 2032 divides by 4.
  files.binaryFiles[0x15] = cardFile(placed({}, 10, hex::literal("0310001234567890ABCD")), "20220301", "20320229");
  files.purses[0x02] = 0;  // amount overdrawn
  files.purses[0x03] = 4460;
  // Record 1 is the latest.
  files.recordFiles[0x18] = {
      transitRecord(300, 0x06, "20240620", "075959"),
      transitRecord(400, 0x09, "20240619", "184512"),
      transitRecord(5000, 0x02, "20240619", "184000"),
  };
  // The same top-up as the third trip record, so keep them equal.
  files.recordFiles[0x1F] = {
      transitRecord(5000, 0x02, "20240619", "184000"),
  };

  SimApplet applet;
  applet.aid = PayCityJingjinji::aid();
  applet.directories[0xADFA] = std::move(files);
  return applet;
}

}  // namespace queldapay::sim
