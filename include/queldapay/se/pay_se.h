#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "queldapay/protocol/pay_se_protocol.h"

namespace queldapay {

// The secure-element service. Each operation is one whole card dialogue on the caller's thread, held
// apart from the dialogues of other threads; the card work itself is done by the city's reader.
class PaySE : public PaySEProtocol {
 public:
  [[nodiscard]] std::string getCplc() override;
  void setDefault(bool isDefault, const PayCity& city) override;
  [[nodiscard]] bool isDefaultCard(const PayCity& city) override;
  [[nodiscard]] std::int64_t cardBalance(const PayCity& city) override;
  [[nodiscard]] std::vector<DealInfo> dealInfoListFromCard(const PayCity& city) override;
  [[nodiscard]] PayCardInfo queryCardInfo(const PayCity& city) override;
  [[nodiscard]] std::vector<PayCityCardInstallInfo> queryCardListFromDevice() override;
};

}  // namespace queldapay
