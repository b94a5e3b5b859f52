/*
 * Builds a sample card that spreads its data over two directories, one for the card file and one
 * for the purse with its trips.
 */
#include "sim/applets/lingnantong_applet.h"

#include "queldapay/city/pay_city_lingnantong.h"
#include "queldapay/platform/hex.h"
#include "sim/card_data.h"

namespace queldapay::sim {

// The card file is 88 bytes long: what the reader asks for.
constexpr std::size_t kCardFileLength = 88;

SimApplet lingnantongApplet() {
  // The number 5120334455 is the last five of these bytes, at offsets 11 to 15.
  Bytes cardData = placed({}, 8, hex::literal("0020005120334455"));
  // The dates start at 23, not at cardFile's 20, so placed builds this file. Bytes 16 to 22 become
  // zeros, and the data ends at byte 31 until the resize below.
  cardData = placed(std::move(cardData), 23, bcd("2022090120320831"));
  cardData.resize(kCardFileLength, 0x00);
  SimDirectory cardFiles;
  cardFiles.binaryFiles[0x15] = std::move(cardData);

  SimDirectory purse;
  purse.purses[0x00] = 4410;
  // Record 1 is the latest.
  purse.recordFiles[0x18] = {
      transitRecord(200, 0x06, "20240708", "083015"),
      transitRecord(200, 0x06, "20240707", "181005"),
      transitRecord(5000, 0x02, "20240701", "120000"),
  };

  SimApplet applet;
  applet.aid = PayCityLingnantong::aid();
  applet.directories[0xDDF1] = std::move(cardFiles);
  applet.directories[0xADF3] = std::move(purse);
  return applet;
}

}  // namespace queldapay::sim
