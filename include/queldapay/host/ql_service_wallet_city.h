#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "queldapay/host/ql_service_request.h"
#include "queldapay/platform/local_date.h"

namespace queldapay {

// One city whose card a device can open, or has opened, as the service object reports it. Only the
// properties the library reads are declared. Any text may be absent: the host's records come from a
// server and are not trusted to be complete.
class QLServiceAPIBUSCardCity {
 public:
  virtual ~QLServiceAPIBUSCardCity() = default;

  [[nodiscard]] virtual std::optional<std::string> api_busCardCityID() const = 0;  // a catalog city code
  [[nodiscard]] virtual std::optional<std::string> api_busCardCityName() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_busCardCityCardName() const = 0;
  [[nodiscard]] virtual bool api_busCardCityHasSubCity() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_busCardCityServiceScope() const = 0;
  [[nodiscard]] virtual std::optional<PayDate> api_busCardCityOpenTime() const = 0;
  // The stock level: 0 normal, 1 offline, 2 low.
  [[nodiscard]] virtual std::int64_t api_busCardCityTamsaCardStatus() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_busCardCityCardID() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_busCardCityUnopenedImgUrl() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_busCardCityOpenedImgUrl() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_busCardCityOrderID() const = 0;
  // 1 installed, 3 abnormal, anything else normal.
  [[nodiscard]] virtual std::uint64_t api_busCardCityCardStatus() const = 0;
};

// One service agreement as the service object reports it. Only the properties the library reads are
// declared; any of them may be absent.
class QLServiceAPIWalletProtocol {
 public:
  virtual ~QLServiceAPIWalletProtocol() = default;

  // The card name (as the Tamsa backend names the card) the agreement belongs to.
  [[nodiscard]] virtual std::optional<std::string> api_walletProtocolServiceName() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_walletProtocolID() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_walletProtocolTitle() const = 0;
  // Where the agreement's text is found.
  [[nodiscard]] virtual std::optional<std::string> api_walletProtocolContent() const = 0;
};

// The requests of the wallet clouds for city lists and service agreements.
class QLServiceWalletCityAPI {
 public:
  using BUSCardCities = std::vector<std::shared_ptr<QLServiceAPIBUSCardCity>>;
  using WalletProtocols = std::vector<std::shared_ptr<QLServiceAPIWalletProtocol>>;

  // Success flag, message, the cities (absent when the server sent none).
  using CityListCompletion =
      std::function<void(bool success, std::optional<std::string> msg, std::optional<BUSCardCities> cities)>;
  // Reply code ("0000" on success, "-1" for a network failure), message, the agreements.
  using ProtocolListCompletion = std::function<void(std::optional<std::string> code, std::optional<std::string> msg,
                                                    std::optional<WalletProtocols> protocols)>;
  // Reply code and message.
  using ConfirmProtocolCompletion = std::function<void(std::optional<std::string> code, std::optional<std::string> msg)>;

  virtual ~QLServiceWalletCityAPI() = default;

  // The cities whose cards the device can open.
  virtual std::shared_ptr<QLServiceRequest> busCard_cityWithDeviceID(const std::string& deviceID,
                                                                     CityListCompletion completion) = 0;
  // The cities whose cards the device has opened.
  virtual std::shared_ptr<QLServiceRequest> busCardsBinding_openedCitiesWithDeviceID(const std::string& deviceID,
                                                                                     CityListCompletion completion) = 0;
  // The agreements that go with a card, by its Tamsa card name.
  virtual std::shared_ptr<QLServiceRequest> wallet_protocolWithTamsaCardName(const std::string& tamsaCardName,
                                                                             ProtocolListCompletion completion) = 0;
  // Records the user's consent to an agreement.
  virtual std::shared_ptr<QLServiceRequest> wallet_confirmProtocolWithID(const std::string& protocolID,
                                                                         ConfirmProtocolCompletion completion) = 0;
};

}  // namespace queldapay
