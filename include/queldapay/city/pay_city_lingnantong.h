#pragma once

#include "queldapay/profile/pay_city.h"

namespace queldapay {

class PayCityLingnantong {
 public:
  // The current Lingnantong sub-city: one value for the whole process, guangzhou until the first
  // write. The catalog and the reader factory write it; the application may read and write it too.
  [[nodiscard]] static CityLingnantong city();
  static void setCity(CityLingnantong city);
};

}  // namespace queldapay
