#include <memory>
#include <string>
#include <vector>

#include "paycloud/pay_cloud_support.h"
#include "queldapay/paycloud/pay_cloud.h"
#include "queldapay/paycloud/record.h"

namespace queldapay {
namespace {

// Every record service asks for this kind of record list.
constexpr std::int64_t kTransactionRecordType = 1;

using HostRecords = std::vector<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>>;

std::vector<DealInfo> dealsFrom(const HostRecords& records) {
  std::vector<DealInfo> deals;
  deals.reserve(records.size());
  for (const auto& record : records) {
    if (!record) continue;
    // A record without a time cannot be placed among the card's own: skipped, never given one.
    const auto time = record->api_busCardTransactionRecordTime();
    if (!time) continue;
    auto type = DealType::recharge;
    if (const auto text = record->api_busCardTransactionRecordType()) {
      if (const auto known = Record::dealType(*text)) type = *known;
    }
    deals.emplace_back(*time, record->api_busCardTransactionRecordAmount(), type);
  }
  return deals;
}

}  // namespace

void PayCloud::dealInfoListFromNetwork(const PayCity& city, std::string_view cardNumber,
                                       std::optional<PayDate> nextDate, std::int64_t limit,
                                       DealListCallback callback) {
  PayTransmit::shared().payQueue().async([city, cardNumber = std::string(cardNumber), nextDate, limit,
                                          once = detail::OnceCallback(std::move(callback))] {
    const auto service = PayTransmit::shared().nfcService();
    if (!service) {
      if (auto cb = once.take()) cb(std::nullopt, std::nullopt, detail::noServiceError());
      return;
    }
    (void)service->busCard_transactionRecordWithCityID(
        city.info().code, cardNumber, kTransactionRecordType, nextDate, limit,
        [once](bool success, std::optional<std::string> msg, std::optional<HostRecords> records,
               std::optional<PayDate> nextTime) {
          auto cb = once.take();
          if (!cb) return;
          PayTransmit::shared().payQueue().async([cb = std::move(cb), success, msg = std::move(msg),
                                                  records = std::move(records), nextTime]() mutable {
            if (!success) {
              cb(std::nullopt, std::nullopt, detail::refusedError(std::move(msg)));
            } else if (!records) {
              cb(std::vector<DealInfo>{}, std::nullopt, std::nullopt);
            } else {
              cb(dealsFrom(*records), nextTime, std::nullopt);
            }
          });
        });
  });
}

void PayCloud::uploadDealList(const PayCity& city, std::string_view cardNumber, const std::vector<DealInfo>& dealList,
                              ErrorCallback callback) {
  PayTransmit::shared().payQueue().async([city, cardNumber = std::string(cardNumber), dealList,
                                          once = detail::OnceCallback(std::move(callback))] {
    const auto service = PayTransmit::shared().nfcService();
    if (!service) {
      if (auto cb = once.take()) cb(detail::noServiceError());
      return;
    }
    HostRecords records;
    records.reserve(dealList.size());
    for (const auto& deal : dealList) records.push_back(std::make_shared<Record>(deal));
    (void)service->busCard_uploadTransactionRecordWithCityID(city.info().code, cardNumber, std::move(records),
                                                             detail::answerOnPayQueue(once));
  });
}

}  // namespace queldapay
