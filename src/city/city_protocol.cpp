/*
 * Maps a city's kind to a newly built reader, which the caller owns through the interface pointer.
 * Only the Lingnantong branch looks at the sub-city, and it sets that on the reader's class before
 * building the reader. The other branches just construct their class.
 */
#include "city/city_protocol.h"

#include <stdexcept>

#include "queldapay/city/pay_city_beijin.h"
#include "queldapay/city/pay_city_chongqing.h"
#include "queldapay/city/pay_city_guangxi.h"
#include "queldapay/city/pay_city_hefei.h"
#include "queldapay/city/pay_city_jiangsu.h"
#include "queldapay/city/pay_city_jilin.h"
#include "queldapay/city/pay_city_jingjinji.h"
#include "queldapay/city/pay_city_lingnantong.h"
#include "queldapay/city/pay_city_shenzhen.h"
#include "queldapay/city/pay_city_suzhou.h"
#include "queldapay/city/pay_city_wuhan.h"
#include "queldapay/city/pay_city_xi_an.h"
#include "queldapay/city/pay_city_zhengzhou.h"

namespace queldapay::detail {

std::unique_ptr<CityCardApduProtocol> cityProtocol(const PayCity& city) {
  // One reader per scheme; choosing a Lingnantong city makes its sub-city the current one.
  switch (city.kind()) {
    case PayCity::Kind::lingnantong:
      // The dereference relies on a city of this kind carrying a sub-city. It is set first, so the
      // new reader is built with its sub-city already current.
      PayCityLingnantong::setCity(*city.sub());
      return std::make_unique<PayCityLingnantong>();
    case PayCity::Kind::beijin: return std::make_unique<PayCityBeijin>();
    case PayCity::Kind::hefei: return std::make_unique<PayCityHefei>();
    case PayCity::Kind::jingjinji: return std::make_unique<PayCityJingjinji>();
    case PayCity::Kind::wuhan: return std::make_unique<PayCityWuhan>();
    case PayCity::Kind::jiangsu: return std::make_unique<PayCityJiangsu>();
    case PayCity::Kind::suzhou: return std::make_unique<PayCitySuzhou>();
    case PayCity::Kind::shenzheng: return std::make_unique<PayCityShenzhen>();
    case PayCity::Kind::jilin: return std::make_unique<PayCityJilin>();
    case PayCity::Kind::guangxi: return std::make_unique<PayCityGuangxi>();
    case PayCity::Kind::zhengzhou: return std::make_unique<PayCityZhengzhou>();
    case PayCity::Kind::chongqing: return std::make_unique<PayCityChongqing>();
    case PayCity::Kind::xian: return std::make_unique<PayCityXiAn>();
  }
  // With no default label, the compiler can warn about a kind that lacks a case. A value outside
  // the enumeration ends here with an exception instead of running off the end of the function,
  // which would be undefined behaviour.
  throw std::logic_error("a city of no known kind");  // every kind has its case above
}

}  // namespace queldapay::detail
