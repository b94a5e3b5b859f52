/*
 * Builds a sample card with one directory, whose trip and top-up files share one record of
 * 2024-03-19.
 */
#include "sim/applets/jiangsu_applet.h"

#include "queldapay/city/pay_city_jiangsu.h"
#include "queldapay/platform/hex.h"
#include "sim/card_data.h"

namespace queldapay::sim {

SimApplet jiangsuApplet() {
  SimDirectory files;
  // placed grows the ten zeros to 20 bytes, the full head, so the validity dates follow directly.
  // The number's 19 digits are stored behind a leading 0 to make whole bytes.
  files.binaryFiles[0x15] = cardFile(placed(Bytes(10, 0x00), 10, hex::literal("02150700891000259731")), "20220101",
                                     "20321231");
  // Purse 02 is the overdrawn amount, purse 03 the balance.
  files.purses[0x02] = 0;
  files.purses[0x03] = 1500;
  // Record 1 is the latest.
  files.recordFiles[0x18] = {
      transitRecord(300, 0x06, "20240320", "081500"),
      transitRecord(2000, 0x02, "20240319", "200000"),
      transitRecord(300, 0x06, "20240318", "175945"),
  };
  files.recordFiles[0x1F] = {
      transitRecord(2000, 0x02, "20240319", "200000"),
      transitRecord(1000, 0x02, "20240105", "101010"),
  };

  SimApplet applet;
  applet.aid = PayCityJiangsu::aid();
  applet.directories[0xADF1] = std::move(files);
  return applet;
}

}  // namespace queldapay::sim
