/*
 * Fetches a card's transaction records from the cloud as DealInfo values and uploads deals the
 * other way. Downloads pass through dealsFrom, which reads the type text with Record::dealType;
 * uploads wrap each deal in a Record, which writes that text. The two directions are not exact
 * inverses, because both kinds of consumption share one text.
 */
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "queldapay/paycloud/pay_cloud.h"
#include "queldapay/paycloud/record.h"
#include "service/server_request.h"

namespace queldapay {
namespace {

// Every record service asks for this kind of record list.
constexpr std::int64_t kTransactionRecordType = 1;

// Both record requests answer on payQueue.
constexpr detail::RequestRoute kRoute{.send = detail::SendFrom::payQueue, .answer = detail::AnswerOn::payQueue};

using HostRecords = std::vector<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>>;

// Keeps the order of the records it converts. Empty pointers and records without a time are
// skipped, so the result may be shorter than the input.
std::vector<DealInfo> dealsFrom(const HostRecords& records) {
  std::vector<DealInfo> deals;
  deals.reserve(records.size());
  for (const auto& record : records) {
    if (!record) continue;
    // A record without a time cannot be placed among the card's own: skipped, never given one.
    const auto time = record->api_busCardTransactionRecordTime();
    if (!time) continue;
    // Recharge stands when the type is missing or is a text Record::dealType does not know.
    // "CONSUME" gives localConsumption, so a remoteConsumption deal that was uploaded reads back
    // as local.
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
  detail::ServerRequest(kRoute, std::move(callback), std::optional<std::vector<DealInfo>>(), std::optional<PayDate>())
      .send([city, cardNumber = std::string(cardNumber), nextDate, limit](
                QLServiceAPI& service, const detail::Reply<std::optional<std::vector<DealInfo>>, std::optional<PayDate>>& reply) {
        return service.busCard_transactionRecordWithCityID(
            city.info().code, cardNumber, kTransactionRecordType, nextDate, limit,
            [reply](bool success, std::optional<std::string> msg, std::optional<HostRecords> records,
                    std::optional<PayDate> nextTime) {
              reply.answer(detail::FlagRule{success, std::move(msg)}, [records = std::move(records), nextTime] {
                // Success without a list is answered with a present but empty list, and any
                // nextTime that came with it is dropped.
                if (!records) return std::tuple(std::optional(std::vector<DealInfo>()), std::optional<PayDate>());
                // nextTime is passed on as it came, even if dealsFrom skipped records, so an empty
                // list can still carry a next date.
                return std::tuple(std::optional(dealsFrom(*records)), nextTime);
              });
            });
      });
}

void PayCloud::uploadDealList(const PayCity& city, std::string_view cardNumber, const std::vector<DealInfo>& dealList,
                              ErrorCallback callback) {
  // The task owns copies of the city, number and deals, so the caller may change or destroy its
  // own once this returns.
  detail::ServerRequest(kRoute, std::move(callback))
      .send([city, cardNumber = std::string(cardNumber), dealList](QLServiceAPI& service, const detail::Reply<>& reply) {
        HostRecords records;
        records.reserve(dealList.size());
        // Each Record is given the state "SUCCESS" and empty location and provider texts; only
        // time, amount and type come from the deal.
        for (const auto& deal : dealList) records.push_back(std::make_shared<Record>(deal));
        return service.busCard_uploadTransactionRecordWithCityID(city.info().code, cardNumber, std::move(records),
                                                                 detail::flagCompletion(reply));
      });
}

}  // namespace queldapay
