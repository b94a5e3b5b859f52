#include "queldapay/city/pay_city_lingnantong.h"

#include <atomic>

namespace queldapay {
namespace {

// Constant-initialised, so it holds guangzhou before any code can touch it; atomic because
// readers on any thread write and read it.
constinit std::atomic<CityLingnantong> currentSubCity{CityLingnantong::guangzhou};

}  // namespace

CityLingnantong PayCityLingnantong::city() { return currentSubCity.load(); }

void PayCityLingnantong::setCity(CityLingnantong city) { currentSubCity.store(city); }

}  // namespace queldapay
