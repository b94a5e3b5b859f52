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

// --- the host's records -----------------------------------------------------------------------------

// A service notice as the service cloud keeps it. Every property but the cross-bar flag may be absent.
class QLServiceAPIBUSCardCompanyNotice {
 public:
  virtual ~QLServiceAPIBUSCardCompanyNotice() = default;

  [[nodiscard]] virtual std::optional<std::string> api_busCardCompanyNoticeID() const = 0;
  [[nodiscard]] virtual std::optional<std::vector<std::string>> api_busCardCompanyNoticeCities() const = 0;  // city codes
  [[nodiscard]] virtual std::optional<std::string> api_busCardCompanyNoticeContext() const = 0;
  [[nodiscard]] virtual bool api_busCardCompanyNoticeSupportCrossBarJump() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_busCardCompanyNoticeCrossBarUrl() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_busCardCompanyNoticeLoopType() const = 0;
  [[nodiscard]] virtual std::optional<std::vector<std::string>> api_busCardCompanyNoticeTypes() const = 0;
  [[nodiscard]] virtual std::optional<PayDate> api_busCardCompanyNoticeStartTime() const = 0;
  [[nodiscard]] virtual std::optional<PayDate> api_busCardCompanyNoticeEndTime() const = 0;
  [[nodiscard]] virtual std::optional<PayDate> api_busCardCompanyNoticeUpdateTime() const = 0;
  [[nodiscard]] virtual std::optional<std::vector<std::string>> api_busCardCompanyNoticeAppVersions() const = 0;
};

// The user's settings in the service cloud; the library reads only the bound phone.
class QLServiceAPIWalletConfiguration {
 public:
  virtual ~QLServiceAPIWalletConfiguration() = default;

  [[nodiscard]] virtual std::optional<std::string> api_busCardsCityConfigurationPone() const = 0;
};

// A card bound to a device. The library hands one to the host for every binding (BindCard).
class QLServiceAPIBUSCardsBindingCard {
 public:
  virtual ~QLServiceAPIBUSCardsBindingCard() = default;

  [[nodiscard]] virtual std::string api_busCardsBindingCardID() const = 0;
  [[nodiscard]] virtual std::string api_busCardsBindingCardCityCode() const = 0;
  [[nodiscard]] virtual std::string api_busCardsBindingCardApplicationID() const = 0;
  [[nodiscard]] virtual PayDate api_busCardsBindingCardLastUpdateTime() const = 0;
  [[nodiscard]] virtual std::string api_busCardsBindingCardStatus() const = 0;
};

// One transaction of a card, in both directions: the host's downloaded records and the library's
// uploaded ones (Record).
class QLServiceAPIBUSCardTransactionRecord {
 public:
  virtual ~QLServiceAPIBUSCardTransactionRecord() = default;

  [[nodiscard]] virtual std::optional<PayDate> api_busCardTransactionRecordTime() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_busCardTransactionRecordState() const = 0;
  [[nodiscard]] virtual std::int64_t api_busCardTransactionRecordAmount() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_busCardTransactionRecordLocation() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_busCardTransactionRecordServiceProvider() const = 0;
  [[nodiscard]] virtual std::optional<std::string> api_busCardTransactionRecordType() const = 0;
};

// --- the requests ------------------------------------------------------------------------------------

// The service-cloud requests (busCard_ and busCardsBinding_) of the host's service object. Each
// completion is meant to be called once, on a thread of the host's choosing; the library copes with
// a second call and with none.
class QLServiceBusCardAPI {
 public:
  using FlagCompletion = std::function<void(bool success, std::optional<std::string> msg)>;
  using NoticeCompletion =
      std::function<void(bool success, std::optional<std::string> msg,
                         std::optional<std::vector<std::shared_ptr<QLServiceAPIBUSCardCompanyNotice>>> notices)>;
  // An absent message arrives as the empty text.
  using ConfigurationCompletion = std::function<void(bool success, std::string msg,
                                                     std::shared_ptr<QLServiceAPIWalletConfiguration> configuration)>;
  using CaptchaCompletion = std::function<void(bool success, std::int64_t code, std::optional<std::string> msg)>;
  using TransactionRecordCompletion = std::function<void(
      bool success, std::optional<std::string> msg,
      std::optional<std::vector<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>>> records,
      std::optional<PayDate> nextTime)>;

  virtual ~QLServiceBusCardAPI() = default;

  // Notices of every city, or of the city with this catalog code.
  virtual std::shared_ptr<QLServiceRequest> busCard_busCompanyNoticeWithCompletionBlock(NoticeCompletion completion) = 0;
  virtual std::shared_ptr<QLServiceRequest> busCard_busCompanyNoticeWithCityID(const std::string& cityID,
                                                                              NoticeCompletion completion) = 0;

  // The phone bound to the user, its verification code and its binding.
  virtual std::shared_ptr<QLServiceRequest> busCardsBinding_retrieveWithCompletionBlock(
      ConfigurationCompletion completion) = 0;
  virtual std::shared_ptr<QLServiceRequest> busCardsBinding_verifyCaptchaWithPhone(const std::string& phone,
                                                                                  CaptchaCompletion completion) = 0;
  virtual std::shared_ptr<QLServiceRequest> busCardsBinding_boundPhone(const std::string& phone,
                                                                      const std::string& verifyCaptcha,
                                                                      FlagCompletion completion) = 0;

  // Binding a card to a device and removing that binding.
  virtual std::shared_ptr<QLServiceRequest> busCardsBinding_bindWithDeviceID(
      const std::string& deviceID, std::int64_t deviceType, std::shared_ptr<QLServiceAPIBUSCardsBindingCard> card,
      FlagCompletion completion) = 0;
  virtual std::shared_ptr<QLServiceRequest> busCardsBinding_unbindWithDeviceID(const std::string& deviceID,
                                                                              const std::string& cardID,
                                                                              FlagCompletion completion) = 0;

  // A card's transaction records: a page of `limit` records before `nextTime` (none: the newest),
  // and the upload of records the card holds.
  virtual std::shared_ptr<QLServiceRequest> busCard_transactionRecordWithCityID(
      const std::string& cityID, const std::string& cardID, std::int64_t type, std::optional<PayDate> nextTime,
      std::int64_t limit, TransactionRecordCompletion completion) = 0;
  virtual std::shared_ptr<QLServiceRequest> busCard_uploadTransactionRecordWithCityID(
      const std::string& cityID, const std::string& cardID,
      std::vector<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>> records, FlagCompletion completion) = 0;
};

}  // namespace queldapay
