#pragma once

#include <string>

#include "queldapay/city/city_card_apdu_protocol.h"
#include "queldapay/city/pay_city_base.h"
#include "queldapay/platform/bytes.h"
#include "queldapay/profile/pay_city.h"

namespace queldapay {

// What every reader shares beyond PayCityBase: its static card data is the catalog entry of the
// city that `catalogCity` names (a PayCity factory), read anew on every call, and the default-card
// commands act on that entry's applet whatever city they are given.
template <PayCity (*catalogCity)()>
class PayCityReader : public PayCityBase, public CityCardApduProtocol {
 public:
  [[nodiscard]] static Bytes aid() { return entry().aid; }
  [[nodiscard]] static std::string cityName() { return entry().name; }
  [[nodiscard]] static std::string cityCode() { return entry().code; }
  [[nodiscard]] static std::string tamsaCardName() { return entry().tamsaName; }
  [[nodiscard]] static std::string tamsaFetchModel() { return entry().tamsaFetchModel; }

  void setDefault(bool isDefault, const PayCity& /*city*/) override { PayCityBase::setDefault(isDefault, aid()); }
  [[nodiscard]] bool isDefault() override { return PayCityBase::isDefault(aid()); }

 private:
  [[nodiscard]] static PayCityInfo entry() { return detail::catalogEntry(catalogCity()); }
};

}  // namespace queldapay
