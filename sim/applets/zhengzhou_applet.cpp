/*
 * Builds a sample card with one directory that keeps its history in three record files instead of
 * one or two.
 */
#include "sim/applets/zhengzhou_applet.h"

#include "queldapay/city/pay_city_zhengzhou.h"
#include "queldapay/platform/hex.h"
#include "sim/card_data.h"

namespace queldapay::sim {

SimApplet zhengzhouApplet() {
  SimDirectory files;
  // Eight bytes from offset 12 fill the head up to byte 19, so cardFile adds no padding.
  files.binaryFiles[0x15] = cardFile(placed({}, 12, hex::literal("4108002790356C0B")), "20200601", "20300531");
  files.purses[0x00] = 3260;
  // Record 1 is the latest in each file.
  files.recordFiles[0x18] = {
      transitRecord(200, 0x06, "20240512", "173010"),
      transitRecord(200, 0x06, "20240512", "082205"),
      transitRecord(150, 0x09, "20240510", "124500"),
  };
  // The remote trips. They stand apart from the local ones in 18h, so a full trip list needs both
  // files.
  files.recordFiles[0x10] = {
      transitRecord(300, 0x06, "20240420", "101500"),
      transitRecord(250, 0x06, "20240419", "180000"),
  };
  // The top-ups; neither one is repeated in the trip files.
  files.recordFiles[0x1A] = {
      transitRecord(5000, 0x02, "20240501", "090000"),
      transitRecord(2000, 0x02, "20240301", "200000"),
  };

  SimApplet applet;
  applet.aid = PayCityZhengzhou::aid();
  applet.directories[0x1001] = std::move(files);
  return applet;
}

}  // namespace queldapay::sim
