#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "queldapay/platform/local_date.h"
#include "queldapay/profile/deal_info.h"
#include "queldapay/profile/pay_city.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/profile/pay_notice.h"

namespace queldapay {

// The interface of the service cloud: notices, the user's phone, card binding and transaction
// records. Every operation is asynchronous and reports once through its callback; the thread of the
// callback is given with each operation. An empty callback is allowed: the request still goes, and
// its result is dropped.
class PayCloudProtocol {
 public:
  using ErrorCallback = std::function<void(std::optional<PayError>)>;
  using DealListCallback =
      std::function<void(std::optional<std::vector<DealInfo>>, std::optional<PayDate> nextDate, std::optional<PayError>)>;
  using PhoneCallback = std::function<void(std::optional<std::string> phone, std::optional<PayError>)>;
  using NoticeCallback = std::function<void(std::vector<PayNotice>, std::optional<PayError>)>;

  static constexpr std::int64_t defaultDealLimit = 10;

  virtual ~PayCloudProtocol() = default;

  // Callback on payQueue.
  virtual void bindCard(std::string_view deviceID, std::string_view cardNumber, std::int64_t deviceType,
                        const PayCity& city, ErrorCallback callback) = 0;
  // Callback on payQueue.
  virtual void unBindCard(std::string_view deviceID, std::string_view cardNumber, ErrorCallback callback) = 0;
  // Callback on payQueue. On failure neither a list nor a date.
  virtual void dealInfoListFromNetwork(const PayCity& city, std::string_view cardNumber,
                                       std::optional<PayDate> nextDate, std::int64_t limit,
                                       DealListCallback callback) = 0;
  void dealInfoListFromNetwork(const PayCity& city, std::string_view cardNumber, std::optional<PayDate> nextDate,
                               DealListCallback callback) {
    dealInfoListFromNetwork(city, cardNumber, nextDate, defaultDealLimit, std::move(callback));
  }
  // Callback on payQueue.
  virtual void uploadDealList(const PayCity& city, std::string_view cardNumber, const std::vector<DealInfo>& dealList,
                              ErrorCallback callback) = 0;
  // Callback on the thread on which the service object answers.
  virtual void readUserPhone(PhoneCallback callback) = 0;
  // Callback on the thread on which the service object answers; an empty phone fails at once on the
  // caller's thread.
  virtual void fetchVerficationCode(std::string_view phone, ErrorCallback callback) = 0;
  // As fetchVerficationCode; the phone is checked before the code.
  virtual void bindPhone(std::string_view phone, std::string_view verfucatuibCode, ErrorCallback callback) = 0;
  // Callback on the thread on which the service object answers.
  virtual void fetchNotice(NoticeCallback callback) = 0;
  virtual void fetchNotice(const PayCity& city, NoticeCallback callback) = 0;
};

}  // namespace queldapay
