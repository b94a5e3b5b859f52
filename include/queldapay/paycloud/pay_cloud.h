#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "queldapay/protocol/pay_cloud_protocol.h"

namespace queldapay {

// The client of the maker's service cloud. It holds nothing: every operation reads the bridge's
// queue and service object when it needs them, so a later facade redirects all later requests.
// Replies own what they touch; a reply that comes after the cloud is gone, or comes twice, reaches
// the callback at most once.
class PayCloud final : public PayCloudProtocol {
 public:
  using PayCloudProtocol::dealInfoListFromNetwork;

  void bindCard(std::string_view deviceID, std::string_view cardNumber, std::int64_t deviceType, const PayCity& city,
                ErrorCallback callback) override;
  void unBindCard(std::string_view deviceID, std::string_view cardNumber, ErrorCallback callback) override;
  void dealInfoListFromNetwork(const PayCity& city, std::string_view cardNumber, std::optional<PayDate> nextDate,
                               std::int64_t limit, DealListCallback callback) override;
  void uploadDealList(const PayCity& city, std::string_view cardNumber, const std::vector<DealInfo>& dealList,
                      ErrorCallback callback) override;
  void readUserPhone(PhoneCallback callback) override;
  void fetchVerficationCode(std::string_view phone, ErrorCallback callback) override;
  void bindPhone(std::string_view phone, std::string_view verfucatuibCode, ErrorCallback callback) override;
  void fetchNotice(NoticeCallback callback) override;
  void fetchNotice(const PayCity& city, NoticeCallback callback) override;
};

}  // namespace queldapay
