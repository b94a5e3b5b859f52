/*
 * Builds a sample card from a master file and one application directory, each filled on its own
 * and then moved into the applet under its file number. Trip records use the shared transitRecord
 * layout; top-ups have a builder of their own because they hold two balances instead of an amount.
 */
#include "sim/applets/beijin_applet.h"

#include "queldapay/city/pay_city_beijin.h"
#include "queldapay/platform/hex.h"
#include "sim/card_data.h"

namespace queldapay::sim {
namespace {

// Keeps the low three bytes, so the value must fit in 24 signed bits: 5500 gives 00 15 7C and -1
// gives FF FF FF.
Bytes s24be(std::int32_t value) {
  const auto raw = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(raw >> 16), static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw)};
}

}  // namespace

Bytes beijinTopUpRecord(std::int32_t before, std::int32_t after, std::string_view bcdDate) {
  Bytes record = s24be(before);
  const Bytes second = s24be(after);
  record.insert(record.end(), second.begin(), second.end());
  record.push_back(0x10);
  record.push_back(0x01);
  const Bytes date = bcd(bcdDate);
  record.insert(record.end(), date.begin(), date.end());
  // With a six-digit date 11 bytes are filled by now, so 12 zeros follow.
  record.resize(23, 0x00);
  return record;
}

SimApplet beijinApplet() {
  SimDirectory master;
  // Own number at 0 to 7, dates at 24 to 31.
  master.binaryFiles[0x04] = placed(placed({}, 0, hex::literal(beijinCardNumber)), 24, bcd("2015010120350101"));
  master.binaryFiles[0x05] = placed({}, 5, u32be(0));  // overdraft at offset 5

  SimDirectory adf;
  adf.purses[0x00] = 4200;
  // Record 1 is the latest.
  adf.recordFiles[0x18] = {
      transitRecord(300, 0x06, "20240702", "081205"),
      transitRecord(5000, 0x02, "20240701", "200000"),
      transitRecord(300, 0x06, "20240701", "074530"),
  };
  // The first entry matches the 5000 record of 2024-07-01 in the trips: 5500 less 500.
  adf.recordFiles[0x13] = {
      beijinTopUpRecord(500, 5500, "240701"),
      beijinTopUpRecord(0, 2000, "240315"),
  };

  SimApplet applet;
  applet.aid = PayCityBeijin::aid();
  applet.directories[0x3F00] = std::move(master);
  applet.directories[0x1001] = std::move(adf);
  return applet;
}

}  // namespace queldapay::sim
