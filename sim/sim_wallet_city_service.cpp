/*
 * Answers the wallet requests for cities and agreements from stored answers that a test can
 * replace. Each request method takes the same path: record() logs the call, lockedCopy() takes the
 * answer as it stands, and deliver() hands that copy to the completion in the mode set on the
 * core. The setters and lockedCopy() share answersMutex_, which is separate from the core's mutex
 * and is free again before deliver() starts.
 */
#include "sim/sim_wallet_city_service.h"

#include <utility>

#include "queldapay/profile/pay_city.h"

namespace queldapay::sim {

SimWalletCityService::SimWalletCityService() {
  supportCities_.cities = catalogCities();
  protocols_.protocols = catalogProtocols();
}

// Builds new records on each call, so a caller can change the returned ones without touching those
// the constructor stored. Fields not set here keep the defaults of SimBUSCardCity, such as an
// absent cardID and a cardStatus of 0.
SimWalletCityService::BUSCardCities SimWalletCityService::catalogCities() {
  BUSCardCities cities;
  for (const auto& info : PayCity::all()) {
    auto city = std::make_shared<SimBUSCardCity>();
    city->cityID = info.code;
    city->cityName = info.name;
    city->cardName = info.name + "卡";
    // Only cities of the lingnantong kind report sub-cities.
    city->hasSubCity = info.city.kind() == PayCity::Kind::lingnantong;
    city->serviceScope = info.name;
    city->unopenedImgUrl = "https://cards.example.com/" + info.code + "/card.png";
    city->openedImgUrl = "https://cards.example.com/" + info.code + "/card-active.png";
    cities.push_back(std::move(city));
  }
  return cities;
}

SimWalletCityService::WalletProtocols SimWalletCityService::catalogProtocols() {
  WalletProtocols protocols;
  for (const auto& info : PayCity::all()) {
    auto protocol = std::make_shared<SimWalletProtocol>();
    // Each agreement carries its city's tamsaName, so a caller can pick the right one from the
    // list; the request itself does not filter by card name.
    protocol->serviceName = info.tamsaName;
    protocol->protocolID = "agreement-" + info.code;
    protocol->title = info.name + "用户服务协议";
    protocol->content = "https://cards.example.com/" + info.code + "/agreement.html";
    protocols.push_back(std::move(protocol));
  }
  return protocols;
}

// Replaces the whole answer, flag and message included.
void SimWalletCityService::setSupportCityAnswer(CityListAnswer answer) {
  std::lock_guard lock(answersMutex_);
  supportCities_ = std::move(answer);
}

void SimWalletCityService::setOpenedCityAnswer(CityListAnswer answer) {
  std::lock_guard lock(answersMutex_);
  openedCities_ = std::move(answer);
}

void SimWalletCityService::setProtocolAnswer(ProtocolListAnswer answer) {
  std::lock_guard lock(answersMutex_);
  protocols_ = std::move(answer);
}

void SimWalletCityService::setConfirmAnswer(ConfirmAnswer answer) {
  std::lock_guard lock(answersMutex_);
  confirm_ = std::move(answer);
}

std::shared_ptr<QLServiceRequest> SimWalletCityService::busCard_cityWithDeviceID(const std::string& deviceID,
                                                                                 CityListCompletion completion) {
  // Logged before delivery, so the entry exists even when the delivery mode throws or gives no
  // answer.
  auto request = record("busCard_cityWithDeviceID", {{"deviceID", deviceID}});
  // The copy fixes the answer at the time of the call: with Delivery::late, a setter called during
  // the delay changes only later requests.
  const CityListAnswer answer = lockedCopy(supportCities_);
  deliver("busCard_cityWithDeviceID", [completion = std::move(completion), answer = std::move(answer)] {
    completion(answer.success, answer.msg, answer.cities);
  });
  return request;
}

std::shared_ptr<QLServiceRequest> SimWalletCityService::busCardsBinding_openedCitiesWithDeviceID(
    const std::string& deviceID, CityListCompletion completion) {
  auto request = record("busCardsBinding_openedCitiesWithDeviceID", {{"deviceID", deviceID}});
  const CityListAnswer answer = lockedCopy(openedCities_);
  deliver("busCardsBinding_openedCitiesWithDeviceID",
          [completion = std::move(completion), answer = std::move(answer)] {
            completion(answer.success, answer.msg, answer.cities);
          });
  return request;
}

std::shared_ptr<QLServiceRequest> SimWalletCityService::wallet_protocolWithTamsaCardName(
    const std::string& tamsaCardName, ProtocolListCompletion completion) {
  auto request = record("wallet_protocolWithTamsaCardName", {{"tamsaCardName", tamsaCardName}});
  const ProtocolListAnswer answer = lockedCopy(protocols_);
  // The closure moves nothing out of its captures, so Delivery::twice passes the same answer both
  // times.
  deliver("wallet_protocolWithTamsaCardName", [completion = std::move(completion), answer = std::move(answer)] {
    completion(answer.code, answer.msg, answer.protocols);
  });
  return request;
}

std::shared_ptr<QLServiceRequest> SimWalletCityService::wallet_confirmProtocolWithID(
    const std::string& protocolID, ConfirmProtocolCompletion completion) {
  auto request = record("wallet_confirmProtocolWithID", {{"protocolID", protocolID}});
  // The reply does not depend on protocolID, which only goes into the log.
  const ConfirmAnswer answer = lockedCopy(confirm_);
  deliver("wallet_confirmProtocolWithID", [completion = std::move(completion), answer = std::move(answer)] {
    completion(answer.code, answer.msg);
  });
  return request;
}

}  // namespace queldapay::sim
