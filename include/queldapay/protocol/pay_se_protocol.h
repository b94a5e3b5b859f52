#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "queldapay/profile/deal_info.h"
#include "queldapay/profile/pay_card_info.h"
#include "queldapay/profile/pay_city.h"
#include "queldapay/profile/pay_city_card_install_info.h"

namespace queldapay {

// The secure-element service. Every operation is one complete card dialogue on the caller's thread
// and throws PayError.
class PaySEProtocol {
 public:
  virtual ~PaySEProtocol() = default;

  // The CPLC as lower-case hex.
  [[nodiscard]] virtual std::string getCplc() = 0;
  virtual void setDefault(bool isDefault, const PayCity& city) = 0;
  [[nodiscard]] virtual bool isDefaultCard(const PayCity& city) = 0;
  [[nodiscard]] virtual std::int64_t cardBalance(const PayCity& city) = 0;
  [[nodiscard]] virtual std::vector<DealInfo> dealInfoListFromCard(const PayCity& city) = 0;
  [[nodiscard]] virtual PayCardInfo queryCardInfo(const PayCity& city) = 0;
  [[nodiscard]] virtual std::vector<PayCityCardInstallInfo> queryCardListFromDevice() = 0;
};

}  // namespace queldapay
