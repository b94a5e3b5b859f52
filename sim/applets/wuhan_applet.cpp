/*
 * Builds a sample card with one directory, where a PIN protects the files but not the purse.
 */
#include "sim/applets/wuhan_applet.h"

#include "queldapay/city/pay_city_wuhan.h"
#include "queldapay/platform/hex.h"
#include "sim/card_data.h"

namespace queldapay::sim {

SimApplet wuhanApplet() {
  SimDirectory files;
  // The number stands at the start of the head, and cardFile adds twelve zeros before the dates.
  files.binaryFiles[0x15] = cardFile(hex::literal("0000000020481639"), "20210301", "20310228");
  files.purses[0x00] = 1880;
  // Record 1 is the latest.
  files.recordFiles[0x18] = {
      transitRecord(200, 0x06, "20240605", "075830"),
      transitRecord(3000, 0x02, "20240604", "193000"),
      transitRecord(180, 0x09, "20240603", "121212"),
  };

  SimApplet applet;
  applet.aid = PayCityWuhan::aid();
  applet.directories[0x1001] = std::move(files);
  applet.pin = hex::literal("580729");
  // Lets the balance be read without the PIN.
  applet.pinGuardsBalance = false;
  return applet;
}

}  // namespace queldapay::sim
