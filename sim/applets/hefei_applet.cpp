/*
 * Builds a sample card with one directory, whose card number is stored as a binary integer and not
 * as digits.
 */
#include "sim/applets/hefei_applet.h"

#include "queldapay/city/pay_city_hefei.h"
#include "sim/card_data.h"

namespace queldapay::sim {

SimApplet hefeiApplet() {
  SimDirectory files;
  // The head has its full 20 bytes from the start because std::copy below does not grow it.
  Bytes head(20, 0x00);
  // 31000123 becomes 01 D9 06 3B, which fills bytes 16 to 19.
  const auto number = u32be(31000123);
  std::copy(number.begin(), number.end(), head.begin() + 16);
  files.binaryFiles[0x15] = cardFile(head, "20190101", "20291231");
  files.purses[0x00] = 5230;
  // Record 1 is the latest.
  files.recordFiles[0x18] = {
      transitRecord(200, 0x06, "20240302", "182045"),
      transitRecord(200, 0x06, "20240302", "081512"),
      transitRecord(5000, 0x02, "20240301", "083000"),
      transitRecord(150, 0x09, "20240228", "124501"),
  };
  // The first record is the trips' third one again; the second is older than the trips listed.
  files.recordFiles[0x1F] = {
      transitRecord(5000, 0x02, "20240301", "083000"),
      transitRecord(2000, 0x02, "20240115", "190000"),
  };

  SimApplet applet;
  applet.aid = PayCityHefei::aid();
  applet.directories[0x3F01] = std::move(files);
  return applet;
}

}  // namespace queldapay::sim
