/*
 * Gives tests host records they can fill and a bus card service whose answers they choose. A test
 * sets the public fields of the records, hands them over in a BusCardReply through pointers to the
 * host interfaces, and registers that reply under a request name before the request is made.
 * Callers see just the interfaces, whose getters read the fields. What the requests were given can
 * be read back afterwards through boundCards() and uploadedRecords().
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "queldapay/host/ql_service_buscard.h"
#include "queldapay/platform/local_date.h"
#include "sim/sim_service_core.h"

namespace queldapay::sim {

// A host notice record; every property is absent until a test sets it.
struct SimCompanyNotice final : QLServiceAPIBUSCardCompanyNotice {
  // The getters read these fields when called and return copies, so a change made after the record
  // was handed over shows in later calls. Nothing here locks, so set the fields before another
  // thread can read them.
  std::optional<std::string> id;
  // An unset list and an empty one are different answers: std::nullopt against a present list with
  // no elements.
  std::optional<std::vector<std::string>> cities;
  std::optional<std::string> context;
  bool supportCrossBarJump = false;
  std::optional<std::string> crossBarUrl;
  std::optional<std::string> loopType;
  std::optional<std::vector<std::string>> types;
  std::optional<PayDate> startTime;
  std::optional<PayDate> endTime;
  std::optional<PayDate> updateTime;
  std::optional<std::vector<std::string>> appVersions;

  std::optional<std::string> api_busCardCompanyNoticeID() const override { return id; }
  std::optional<std::vector<std::string>> api_busCardCompanyNoticeCities() const override { return cities; }
  std::optional<std::string> api_busCardCompanyNoticeContext() const override { return context; }
  bool api_busCardCompanyNoticeSupportCrossBarJump() const override { return supportCrossBarJump; }
  std::optional<std::string> api_busCardCompanyNoticeCrossBarUrl() const override { return crossBarUrl; }
  std::optional<std::string> api_busCardCompanyNoticeLoopType() const override { return loopType; }
  std::optional<std::vector<std::string>> api_busCardCompanyNoticeTypes() const override { return types; }
  std::optional<PayDate> api_busCardCompanyNoticeStartTime() const override { return startTime; }
  std::optional<PayDate> api_busCardCompanyNoticeEndTime() const override { return endTime; }
  std::optional<PayDate> api_busCardCompanyNoticeUpdateTime() const override { return updateTime; }
  std::optional<std::vector<std::string>> api_busCardCompanyNoticeAppVersions() const override { return appVersions; }
};

// The getter's spelling must match the host interface letter for letter, since override makes the
// compiler reject a name the interface does not declare.
struct SimWalletConfiguration final : QLServiceAPIWalletConfiguration {
  std::optional<std::string> phone;
  std::optional<std::string> api_busCardsCityConfigurationPone() const override { return phone; }
};

// A host transaction record; every optional property is absent until a test sets it.
struct SimTransactionRecord final : QLServiceAPIBUSCardTransactionRecord {
  std::optional<PayDate> time;
  std::optional<std::string> state;
  // Zero by default, so a record whose amount was not set reads the same as one for an amount of
  // zero.
  std::int64_t amount = 0;
  std::optional<std::string> location;
  std::optional<std::string> serviceProvider;
  std::optional<std::string> type;

  std::optional<PayDate> api_busCardTransactionRecordTime() const override { return time; }
  std::optional<std::string> api_busCardTransactionRecordState() const override { return state; }
  std::int64_t api_busCardTransactionRecordAmount() const override { return amount; }
  std::optional<std::string> api_busCardTransactionRecordLocation() const override { return location; }
  std::optional<std::string> api_busCardTransactionRecordServiceProvider() const override { return serviceProvider; }
  std::optional<std::string> api_busCardTransactionRecordType() const override { return type; }
};

// The simulated answers to the service-cloud requests. Each request is recorded under its name
// (the selector's first piece) with its arguments as text: dates as seconds since the epoch
// (dateText), an absent date as a missing key, the card object's and each record's properties
// under "card." and "records[i]." keys. The objects themselves are kept as well.
class SimBusCardService : public virtual QLServiceBusCardAPI, public virtual SimServiceCore {
 public:
  // What a request answers; every request answers from its own reply, by default success with no
  // message, empty lists, no configuration and no next time.
  struct BusCardReply {
    bool success = true;
    std::optional<std::string> msg{};
    std::int64_t captchaCode = 0;
    // Starts as a present but empty list; assign std::nullopt to answer with no list at all.
    // Copying a reply copies the shared pointers, so the copies refer to the same notice objects.
    std::optional<std::vector<std::shared_ptr<QLServiceAPIBUSCardCompanyNotice>>> notices =
        std::vector<std::shared_ptr<QLServiceAPIBUSCardCompanyNotice>>{};
    std::shared_ptr<QLServiceAPIWalletConfiguration> configuration{};
    std::optional<std::vector<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>>> records =
        std::vector<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>>{};
    std::optional<PayDate> nextTime{};
  };

  // The name is the lookup key, so it must be spelled exactly as the request is recorded, for
  // example "busCard_uploadTransactionRecordWithCityID".
  void setBusCardReply(const std::string& requestName, BusCardReply reply);

  [[nodiscard]] static std::string dateText(PayDate date);

  // The card objects of the binding requests and the record lists of the uploads, in order.
  [[nodiscard]] std::vector<std::shared_ptr<QLServiceAPIBUSCardsBindingCard>> boundCards() const;
  // Outer entries are uploads, inner ones their records: an upload of two records and then one of
  // a single record give sizes 2 and 1. The vectors are copies the caller may walk without the
  // lock, but the record objects are shared.
  [[nodiscard]] std::vector<std::vector<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>>> uploadedRecords() const;

  std::shared_ptr<QLServiceRequest> busCard_busCompanyNoticeWithCompletionBlock(NoticeCompletion completion) override;
  std::shared_ptr<QLServiceRequest> busCard_busCompanyNoticeWithCityID(const std::string& cityID,
                                                                      NoticeCompletion completion) override;
  std::shared_ptr<QLServiceRequest> busCardsBinding_retrieveWithCompletionBlock(
      ConfigurationCompletion completion) override;
  std::shared_ptr<QLServiceRequest> busCardsBinding_verifyCaptchaWithPhone(const std::string& phone,
                                                                          CaptchaCompletion completion) override;
  std::shared_ptr<QLServiceRequest> busCardsBinding_boundPhone(const std::string& phone,
                                                              const std::string& verifyCaptcha,
                                                              FlagCompletion completion) override;
  std::shared_ptr<QLServiceRequest> busCardsBinding_bindWithDeviceID(
      const std::string& deviceID, std::int64_t deviceType, std::shared_ptr<QLServiceAPIBUSCardsBindingCard> card,
      FlagCompletion completion) override;
  std::shared_ptr<QLServiceRequest> busCardsBinding_unbindWithDeviceID(const std::string& deviceID,
                                                                      const std::string& cardID,
                                                                      FlagCompletion completion) override;
  // The reply is picked by request name and not by arguments, so asking for a further page with
  // nextTime gets the same records unless the test sets a new reply in between.
  std::shared_ptr<QLServiceRequest> busCard_transactionRecordWithCityID(const std::string& cityID,
                                                                       const std::string& cardID, std::int64_t type,
                                                                       std::optional<PayDate> nextTime,
                                                                       std::int64_t limit,
                                                                       TransactionRecordCompletion completion) override;
  std::shared_ptr<QLServiceRequest> busCard_uploadTransactionRecordWithCityID(
      const std::string& cityID, const std::string& cardID,
      std::vector<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>> records, FlagCompletion completion) override;

 private:
  // Returns a copy, so the caller can go on using it after a later setBusCardReply call has
  // changed the map.
  [[nodiscard]] BusCardReply reply(const std::string& requestName) const;
  void answerFlag(const std::string& requestName, FlagCompletion completion);

  // Mutable so that const members such as boundCards() and reply() can lock it.
  mutable std::mutex busCardMutex_;
  std::map<std::string, BusCardReply> replies_;
  // Holding shared pointers keeps the card objects alive after the request call returns, so a test
  // can still inspect them.
  std::vector<std::shared_ptr<QLServiceAPIBUSCardsBindingCard>> boundCards_;
  std::vector<std::vector<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>>> uploads_;
};

}  // namespace queldapay::sim
