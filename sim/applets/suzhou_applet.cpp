/*
 * Builds a sample card with one directory, where a PIN protects part of the data.
 */
#include "sim/applets/suzhou_applet.h"

#include "queldapay/city/pay_city_suzhou.h"
#include "queldapay/platform/hex.h"
#include "sim/card_data.h"

namespace queldapay::sim {

SimApplet suzhouApplet() {
  SimDirectory files;
  // The number takes the first eight bytes; cardFile pads the other twelve of the head with zeros.
  files.binaryFiles[0x15] = cardFile(hex::literal("3100512000123456"), "20200301", "20300228");
  files.purses[0x00] = 4120;
  // Record 1 is the latest.
  files.recordFiles[0x18] = {
      transitRecord(200, 0x06, "20240305", "173512"),
      transitRecord(200, 0x06, "20240305", "082003"),
      transitRecord(3000, 0x02, "20240304", "190000"),
      transitRecord(100, 0x09, "20240303", "121530"),
  };

  SimApplet applet;
  applet.aid = PayCitySuzhou::aid();
  applet.directories[0xDF01] = std::move(files);
  applet.pin = Bytes{0x58, 0x07, 0x29};
  // Exempts the card file from the PIN, so it can be read before the PIN is verified.
  applet.pinGuardsBinary = false;
  return applet;
}

}  // namespace queldapay::sim
