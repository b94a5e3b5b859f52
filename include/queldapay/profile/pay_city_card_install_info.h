#pragma once

#include <string>

#include "queldapay/platform/bytes.h"
#include "queldapay/profile/pay_city.h"

namespace queldapay {

// One transit-card applet found on the secure element. The defaults describe the Beijing card,
// not activated; the fields are independent, so changing city alone changes nothing else.
struct PayCityCardInstallInfo {
  Bytes aid{0x91, 0x56, 0x00, 0x00, 0x14, 0x01, 0x00, 0x01};
  std::string cityId = "0010";
  std::string cityName = "北京公交";
  bool isActivity = false;  // activated for contactless use in the secure element's registry
  PayCity city = PayCity::beijin();
};

}  // namespace queldapay
