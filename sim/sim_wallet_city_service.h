#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "queldapay/host/ql_service_wallet_city.h"
#include "sim/sim_service_core.h"

namespace queldapay::sim {

// A city record as a server would send it; every field may be left out.
class SimBUSCardCity final : public QLServiceAPIBUSCardCity {
 public:
  std::optional<std::string> cityID;
  std::optional<std::string> cityName;
  std::optional<std::string> cardName;
  bool hasSubCity = false;
  std::optional<std::string> serviceScope;
  std::optional<PayDate> openTime;
  std::int64_t tamsaCardStatus = 0;
  std::optional<std::string> cardID;
  std::optional<std::string> unopenedImgUrl;
  std::optional<std::string> openedImgUrl;
  std::optional<std::string> orderID;
  std::uint64_t cardStatus = 0;

  [[nodiscard]] std::optional<std::string> api_busCardCityID() const override { return cityID; }
  [[nodiscard]] std::optional<std::string> api_busCardCityName() const override { return cityName; }
  [[nodiscard]] std::optional<std::string> api_busCardCityCardName() const override { return cardName; }
  [[nodiscard]] bool api_busCardCityHasSubCity() const override { return hasSubCity; }
  [[nodiscard]] std::optional<std::string> api_busCardCityServiceScope() const override { return serviceScope; }
  [[nodiscard]] std::optional<PayDate> api_busCardCityOpenTime() const override { return openTime; }
  [[nodiscard]] std::int64_t api_busCardCityTamsaCardStatus() const override { return tamsaCardStatus; }
  [[nodiscard]] std::optional<std::string> api_busCardCityCardID() const override { return cardID; }
  [[nodiscard]] std::optional<std::string> api_busCardCityUnopenedImgUrl() const override { return unopenedImgUrl; }
  [[nodiscard]] std::optional<std::string> api_busCardCityOpenedImgUrl() const override { return openedImgUrl; }
  [[nodiscard]] std::optional<std::string> api_busCardCityOrderID() const override { return orderID; }
  [[nodiscard]] std::uint64_t api_busCardCityCardStatus() const override { return cardStatus; }
};

// An agreement record as a server would send it; every field may be left out.
class SimWalletProtocol final : public QLServiceAPIWalletProtocol {
 public:
  std::optional<std::string> serviceName;
  std::optional<std::string> protocolID;
  std::optional<std::string> title;
  std::optional<std::string> content;

  [[nodiscard]] std::optional<std::string> api_walletProtocolServiceName() const override { return serviceName; }
  [[nodiscard]] std::optional<std::string> api_walletProtocolID() const override { return protocolID; }
  [[nodiscard]] std::optional<std::string> api_walletProtocolTitle() const override { return title; }
  [[nodiscard]] std::optional<std::string> api_walletProtocolContent() const override { return content; }
};

// The simulated answers to the wallet requests for city lists and agreements. Until a test sets its
// own answers it plays a small server: every catalog city is supported, none is opened, each card
// has one agreement, and every confirmation succeeds.
class SimWalletCityService : public virtual QLServiceWalletCityAPI, public virtual SimServiceCore {
 public:
  struct CityListAnswer {
    bool success = true;
    std::optional<std::string> msg = "success";
    std::optional<BUSCardCities> cities = BUSCardCities{};
  };
  struct ProtocolListAnswer {
    std::optional<std::string> code = "0000";
    std::optional<std::string> msg = "success";
    std::optional<WalletProtocols> protocols = WalletProtocols{};
  };
  struct ConfirmAnswer {
    std::optional<std::string> code = "0000";
    std::optional<std::string> msg = "success";
  };

  SimWalletCityService();

  void setSupportCityAnswer(CityListAnswer answer);
  void setOpenedCityAnswer(CityListAnswer answer);
  // One answer for every card name.
  void setProtocolAnswer(ProtocolListAnswer answer);
  void setConfirmAnswer(ConfirmAnswer answer);

  // The default answers' contents, for tests and the demo to build on.
  [[nodiscard]] static BUSCardCities catalogCities();
  [[nodiscard]] static WalletProtocols catalogProtocols();

  std::shared_ptr<QLServiceRequest> busCard_cityWithDeviceID(const std::string& deviceID,
                                                             CityListCompletion completion) override;
  std::shared_ptr<QLServiceRequest> busCardsBinding_openedCitiesWithDeviceID(const std::string& deviceID,
                                                                             CityListCompletion completion) override;
  std::shared_ptr<QLServiceRequest> wallet_protocolWithTamsaCardName(const std::string& tamsaCardName,
                                                                     ProtocolListCompletion completion) override;
  std::shared_ptr<QLServiceRequest> wallet_confirmProtocolWithID(const std::string& protocolID,
                                                                 ConfirmProtocolCompletion completion) override;

 private:
  // A copy of an answer taken under the lock, so that it can be delivered from any thread.
  template <class T>
  [[nodiscard]] T lockedCopy(const T& answer) const {
    std::lock_guard lock(answersMutex_);
    return answer;
  }
  mutable std::mutex answersMutex_;
  CityListAnswer supportCities_;
  CityListAnswer openedCities_;
  ProtocolListAnswer protocols_;
  ConfirmAnswer confirm_;
};

}  // namespace queldapay::sim
