/*
 * Stands in for the bus card part of the service: each request is recorded under its method name
 * with its arguments as text, and is answered with whatever reply a test has set for that name.
 * The methods share one path, in which record notes the call, reply copies the prepared answer and
 * deliver is given a closure that hands it to the completion. Binding and uploading also keep the
 * objects they were given. busCardMutex_ guards the replies and both of those lists, and is not
 * held while record or deliver is called.
 */
#include "sim/sim_bus_card_service.h"

#include <chrono>

namespace queldapay::sim {

// requestName has to be spelled exactly like the name string in the method concerned, or that
// method will not find the reply. A later call for the same name replaces the earlier reply.
void SimBusCardService::setBusCardReply(const std::string& requestName, BusCardReply reply) {
  std::lock_guard lock(busCardMutex_);
  replies_[requestName] = std::move(reply);
}

// Whole seconds since the clock's epoch, with the fraction cut off toward zero: 1.9 seconds gives
// 1, and half a second before the epoch gives 0.
std::string SimBusCardService::dateText(PayDate date) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count());
}

// The list is a copy but its pointers are shared, so a change made to a card object shows in both.
// The same holds for uploadedRecords.
std::vector<std::shared_ptr<QLServiceAPIBUSCardsBindingCard>> SimBusCardService::boundCards() const {
  std::lock_guard lock(busCardMutex_);
  return boundCards_;
}

std::vector<std::vector<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>>> SimBusCardService::uploadedRecords() const {
  std::lock_guard lock(busCardMutex_);
  return uploads_;
}

// Returns a copy, so the lock is released before the answer is used. A name with no reply set gets
// a default-constructed BusCardReply, so each request has an answer even when a test prepares
// nothing.
SimBusCardService::BusCardReply SimBusCardService::reply(const std::string& requestName) const {
  std::lock_guard lock(busCardMutex_);
  const auto it = replies_.find(requestName);
  return it == replies_.end() ? BusCardReply{} : it->second;
}

void SimBusCardService::answerFlag(const std::string& requestName, FlagCompletion completion) {
  // The reply is copied into the closure when the request is made, so a setBusCardReply after that
  // point affects later requests only. The other methods capture their reply in the same way.
  deliver(requestName, [completion = std::move(completion), r = reply(requestName)] { completion(r.success, r.msg); });
}

std::shared_ptr<QLServiceRequest> SimBusCardService::busCard_busCompanyNoticeWithCompletionBlock(
    NoticeCompletion completion) {
  const std::string name = "busCard_busCompanyNoticeWithCompletionBlock";
  auto request = record(name, {});
  deliver(name, [completion = std::move(completion), r = reply(name)] { completion(r.success, r.msg, r.notices); });
  return request;
}

std::shared_ptr<QLServiceRequest> SimBusCardService::busCard_busCompanyNoticeWithCityID(const std::string& cityID,
                                                                                       NoticeCompletion completion) {
  const std::string name = "busCard_busCompanyNoticeWithCityID";
  auto request = record(name, {{"cityID", cityID}});
  deliver(name, [completion = std::move(completion), r = reply(name)] { completion(r.success, r.msg, r.notices); });
  return request;
}

std::shared_ptr<QLServiceRequest> SimBusCardService::busCardsBinding_retrieveWithCompletionBlock(
    ConfigurationCompletion completion) {
  const std::string name = "busCardsBinding_retrieveWithCompletionBlock";
  auto request = record(name, {});
  deliver(name, [completion = std::move(completion), r = reply(name)] {
    completion(r.success, r.msg.value_or(""), r.configuration);
  });
  return request;
}

std::shared_ptr<QLServiceRequest> SimBusCardService::busCardsBinding_verifyCaptchaWithPhone(
    const std::string& phone, CaptchaCompletion completion) {
  const std::string name = "busCardsBinding_verifyCaptchaWithPhone";
  auto request = record(name, {{"phone", phone}});
  deliver(name,
          [completion = std::move(completion), r = reply(name)] { completion(r.success, r.captchaCode, r.msg); });
  return request;
}

std::shared_ptr<QLServiceRequest> SimBusCardService::busCardsBinding_boundPhone(const std::string& phone,
                                                                               const std::string& verifyCaptcha,
                                                                               FlagCompletion completion) {
  const std::string name = "busCardsBinding_boundPhone";
  auto request = record(name, {{"phone", phone}, {"verifyCaptcha", verifyCaptcha}});
  answerFlag(name, std::move(completion));
  return request;
}

std::shared_ptr<QLServiceRequest> SimBusCardService::busCardsBinding_bindWithDeviceID(
    const std::string& deviceID, std::int64_t deviceType, std::shared_ptr<QLServiceAPIBUSCardsBindingCard> card,
    FlagCompletion completion) {
  const std::string name = "busCardsBinding_bindWithDeviceID";
  std::map<std::string, std::string> args{{"deviceID", deviceID}, {"deviceType", std::to_string(deviceType)}};
  // A null card is allowed: the card arguments are then left out of the record, though the null
  // pointer still goes into boundCards_.
  if (card) {
    args["card.cardID"] = card->api_busCardsBindingCardID();
    args["card.cityCode"] = card->api_busCardsBindingCardCityCode();
    args["card.applicationID"] = card->api_busCardsBindingCardApplicationID();
    args["card.lastUpdateTime"] = dateText(card->api_busCardsBindingCardLastUpdateTime());
    args["card.status"] = card->api_busCardsBindingCardStatus();
  }
  auto request = record(name, std::move(args));
  {
    std::lock_guard lock(busCardMutex_);
    // Done after the arguments have been read from card, since the move empties it, and before the
    // answer is delivered, so that a completion calling boundCards() finds the card there. It is
    // added whether the prepared reply reports success or not.
    boundCards_.push_back(std::move(card));
  }
  answerFlag(name, std::move(completion));
  return request;
}

std::shared_ptr<QLServiceRequest> SimBusCardService::busCardsBinding_unbindWithDeviceID(const std::string& deviceID,
                                                                                       const std::string& cardID,
                                                                                       FlagCompletion completion) {
  const std::string name = "busCardsBinding_unbindWithDeviceID";
  // Only recorded: the card stays in boundCards_, which lists the bind requests made and not the
  // cards still bound.
  auto request = record(name, {{"deviceID", deviceID}, {"cardID", cardID}});
  answerFlag(name, std::move(completion));
  return request;
}

std::shared_ptr<QLServiceRequest> SimBusCardService::busCard_transactionRecordWithCityID(
    const std::string& cityID, const std::string& cardID, std::int64_t type, std::optional<PayDate> nextTime,
    std::int64_t limit, TransactionRecordCompletion completion) {
  const std::string name = "busCard_transactionRecordWithCityID";
  std::map<std::string, std::string> args{
      {"cityID", cityID}, {"cardID", cardID}, {"type", std::to_string(type)}, {"limit", std::to_string(limit)}};
  // The key is left out when no time was given, so the record tells a missing nextTime from one at
  // the epoch, which would read 0.
  if (nextTime) args["nextTime"] = dateText(*nextTime);
  auto request = record(name, std::move(args));
  deliver(name, [completion = std::move(completion), r = reply(name)] {
    completion(r.success, r.msg, r.records, r.nextTime);
  });
  return request;
}

std::shared_ptr<QLServiceRequest> SimBusCardService::busCard_uploadTransactionRecordWithCityID(
    const std::string& cityID, const std::string& cardID,
    std::vector<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>> records, FlagCompletion completion) {
  const std::string name = "busCard_uploadTransactionRecordWithCityID";
  // The count includes null entries, so it can be higher than the number of records described
  // below.
  std::map<std::string, std::string> args{
      {"cityID", cityID}, {"cardID", cardID}, {"records", std::to_string(records.size())}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    if (!r) continue;
    // The position in the upload is part of the key, and skipped entries still count: if entry 1
    // is null, entry 2 is still written as records[2].time and so on. Optional fields without a
    // value get no key, while the amount is always written.
    const auto key = "records[" + std::to_string(i) + "].";
    if (const auto time = r->api_busCardTransactionRecordTime()) args[key + "time"] = dateText(*time);
    if (const auto state = r->api_busCardTransactionRecordState()) args[key + "state"] = *state;
    args[key + "amount"] = std::to_string(r->api_busCardTransactionRecordAmount());
    if (const auto location = r->api_busCardTransactionRecordLocation()) args[key + "location"] = *location;
    if (const auto provider = r->api_busCardTransactionRecordServiceProvider()) {
      args[key + "serviceProvider"] = *provider;
    }
    if (const auto type = r->api_busCardTransactionRecordType()) args[key + "type"] = *type;
  }
  auto request = record(name, std::move(args));
  {
    std::lock_guard lock(busCardMutex_);
    // Each upload is kept as a batch of its own, null entries included. The move comes after the
    // loop has read the records and before the answer goes out, so a completion can already see
    // the batch in uploadedRecords().
    uploads_.push_back(std::move(records));
  }
  answerFlag(name, std::move(completion));
  return request;
}

}  // namespace queldapay::sim
