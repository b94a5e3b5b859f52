/*
 * Builds a sample card with one directory, whose number is stored in two parts with different
 * encodings.
 */
#include "sim/applets/xi_an_applet.h"

#include "queldapay/city/pay_city_xi_an.h"
#include "sim/card_data.h"

namespace queldapay::sim {

SimApplet xiAnApplet() {
  SimDirectory files;
  Bytes head(20, 0x00);
  // These bytes are read as the digits 71001234, whereas the second part is the binary integer
  // 5678, stored as 00 00 16 2E. Together they fill bytes 12 to 19.
  const Bytes prefix{0x71, 0x00, 0x12, 0x34};
  const auto number = u32be(5678);
  std::copy(prefix.begin(), prefix.end(), head.begin() + 12);
  std::copy(number.begin(), number.end(), head.begin() + 16);
  files.binaryFiles[0x15] = cardFile(head, "20200601", "20300531");
  files.purses[0x00] = 1880;
  files.recordFiles[0x18] = {
      transitRecord(300, 0x06, "20240410", "173000"),
      transitRecord(300, 0x06, "20240410", "074455"),
      transitRecord(200, 0x09, "20240409", "210310"),
  };
  // This top-up is older than the trips listed, so it does not appear among them.
  files.recordFiles[0x1F] = {
      transitRecord(3000, 0x02, "20240401", "120000"),
  };

  SimApplet applet;
  applet.aid = PayCityXiAn::aid();
  applet.directories[0x3F01] = std::move(files);
  return applet;
}

}  // namespace queldapay::sim
