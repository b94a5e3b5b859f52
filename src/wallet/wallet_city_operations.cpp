/*
 * Asks the service object for city lists and agreements, and turns its records into the library's
 * own types. Each request picks a route, gives ServerRequest the caller's callback with a value
 * for a refused reply where one is needed, and passes a function that makes the host call. The
 * host's completion hands the reply to `reply.answer` together with a rule that judges it and a
 * function that builds the result. The closures own copies of what they need, because they can run
 * after the public function has returned. One operation sends nothing and queues a fixed failure
 * instead.
 */
#include "wallet/wallet_city_operations.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "queldapay/host/ql_service_wallet_city.h"
#include "queldapay/platform/text.h"
#include "queldapay/profile/pay_protocol.h"
#include "queldapay/bridge/pay_transmit.h"
#include "wallet/wallet_reply.h"

namespace queldapay {
namespace detail {
namespace {

using BUSCardCities = QLServiceWalletCityAPI::BUSCardCities;

// An absent text and one that fails the URL check both give no value, so the image fields filled
// from here never hold text that is not a URL.
std::optional<std::string> urlOf(const std::optional<std::string>& text) {
  if (!text || !text::isURLText(*text)) return std::nullopt;
  return text;
}

// A code that matches no stock state counts as normal, so an unknown code does not drop the card.
CardStockState stockOf(std::int64_t code) { return fromRaw<CardStockState>(code).value_or(CardStockState::normal); }

// The stock state is carried into whichever state is chosen. Status 1 gives an installed card and
// 3 an abnormal one; 0, 2 and any other value fall to normal.
CardState stateOf(std::uint64_t cardStatus, CardStockState stock) {
  switch (cardStatus) {
    case 1:
      return CardState::install(stock);
    case 3:
      return CardState::abnormal(stock);
    default:
      return CardState::normal(stock);
  }
}

// Both city lists: the request goes out from the work queue, and the reply comes back to it.
// `onRefusal` is the list a false flag gives; `opened` marks every card as installed.
using CityListRequest = std::shared_ptr<QLServiceRequest> (QLServiceWalletCityAPI::*)(
    const std::string&, QLServiceWalletCityAPI::CityListCompletion);

void cityList(const std::string& deviceID, PayCityCardListCallback callback, CityListRequest send, bool printed,
              bool opened) {
  std::optional<std::vector<PayCityCardInfo>> onRefusal;
  // The supported list starts as a present, empty vector, while the opened list stays without a
  // value, so a refused reply looks different to the two callers.
  if (!opened) onRefusal.emplace();
  const RequestRoute route{.send = SendFrom::payQueue, .answer = AnswerOn::payQueue, .printed = printed};
  ServerRequest(route, std::move(callback), std::move(onRefusal))
      .send([deviceID, send, opened](QLServiceAPI& service,
                                     const Reply<std::optional<std::vector<PayCityCardInfo>>>& reply) {
        return (service.*send)(deviceID, [reply, opened](bool success, std::optional<std::string> msg,
                                                         std::optional<BUSCardCities> cities) {
          // A true flag without cities still gives a present, empty list, for the opened list too.
          reply.answer(FlagRule{success, std::move(msg)}, [opened, cities = std::move(cities)] {
            std::vector<PayCityCardInfo> list;
            if (cities) list = cityInformation(*cities);
            if (opened) {
              // This replaces the state that cityInformation worked out, stock included: a record
              // with status 3 still ends as installed with normal stock.
              for (auto& card : list) card.state = CardState::install(CardStockState::normal);
            }
            return list;
          });
        });
      });
}

// The agreement of a reply that has passed the reply rule: the first record for the card. A record
// without a service name belongs to no card; a kept record's missing texts stay empty.
std::shared_ptr<PayServiceProtocol> agreementFor(const std::string& cardName,
                                                 const QLServiceWalletCityAPI::WalletProtocols& records) {
  // Null records are passed over. Names are compared exactly, and the search stops at the first
  // match, so later duplicates are ignored.
  for (const auto& record : records) {
    if (!record) continue;
    const auto serviceName = record->api_walletProtocolServiceName();
    if (!serviceName || *serviceName != cardName) continue;
    auto agreement = std::make_shared<PayProtocol>();
    agreement->setIdentifier(record->api_walletProtocolID().value_or(""));
    agreement->setTitle(record->api_walletProtocolTitle().value_or(""));
    agreement->setUrl(record->api_walletProtocolContent().value_or(""));
    return agreement;
  }
  // Finding no agreement is not turned into a failure: the result is just a null pointer.
  return nullptr;
}

}  // namespace

void supportCityList(const std::string& deviceID, PayCityCardListCallback callback) {
  cityList(deviceID, std::move(callback), &QLServiceWalletCityAPI::busCard_cityWithDeviceID, /*printed=*/true,
           /*opened=*/false);
}

void openedCityList(const std::string& deviceID, PayCityCardListCallback callback) {
  cityList(deviceID, std::move(callback), &QLServiceWalletCityAPI::busCardsBinding_openedCitiesWithDeviceID,
           /*printed=*/false, /*opened=*/true);
}

void fetchProtocol(std::function<std::string()> cardName, AnswerOn answerOn, PayServiceProtocolCallback callback) {
  const RequestRoute route{.send = SendFrom::payQueue, .answer = answerOn};
  ServerRequest(route, std::move(callback), std::shared_ptr<PayServiceProtocol>())
      .send([cardName = std::move(cardName)](QLServiceAPI& service,
                                             const Reply<std::shared_ptr<PayServiceProtocol>>& reply) {
        // The name is read once and kept for the completion, so the reply is matched against the
        // same name that was sent, even if `cardName` would give another one by then.
        const std::string name = cardName();
        return service.wallet_protocolWithTamsaCardName(
            name, [reply, name](std::optional<std::string> code, std::optional<std::string> msg,
                                std::optional<QLServiceWalletCityAPI::WalletProtocols> records) {
              reply.answer(WalletRule{std::move(code), std::move(msg)}, [name, records = std::move(records)] {
                // A reply without records ends like one without a match, with a null agreement.
                return records ? agreementFor(name, *records) : nullptr;
              });
            });
      });
}

void configProtocol(const std::string& protocolID, PayErrorCallback callback) {
  constexpr RequestRoute route{.send = SendFrom::payQueue, .answer = AnswerOn::serviceThread};
  // No refusal value is passed, since the result is only an error or none.
  ServerRequest(route, std::move(callback)).send([protocolID](QLServiceAPI& service, const Reply<>& reply) {
    return service.wallet_confirmProtocolWithID(
        protocolID, [reply](std::optional<std::string> code, std::optional<std::string> msg) {
          reply.answer(WalletRule{std::move(code), std::move(msg)});
        });
  });
}

void recommendationNotOffered(PayCityRecommendationCallback callback) {
  // The answer runs as a task of the work queue, not inside this call. The callback is tested
  // there because calling an empty std::function throws.
  PayTransmit::shared().payQueue().async([callback = std::move(callback)] {
    // In the shape of a wallet server's refusal that carries no code.
    if (callback) {
      callback(std::nullopt,
               walletReplyFailure(std::nullopt, "queryRecommondCardInfoList is not offered by this cloud"));
    }
  });
}

// Keeps the order of the records and any duplicates. The result can be shorter than the input, so
// positions in the two do not correspond.
std::vector<PayCityCardInfo> cityInformation(
    const std::vector<std::shared_ptr<QLServiceAPIBUSCardCity>>& cities) {
  std::vector<PayCityCardInfo> out;
  for (const auto& record : cities) {
    if (!record) continue;
    const auto cityID = record->api_busCardCityID();
    if (!cityID) continue;
    // The city's ID decides whether a record is kept: a missing ID or one the catalog does not
    // know skips it, whatever its other fields say.
    const auto city = PayCity::cityCode(*cityID);
    if (!city) continue;
    PayCityCardInfo card(*city);
    // A record without its names still names a catalog city: it keeps the record's own defaults.
    card.cityName = record->api_busCardCityName().value_or("");
    card.name = record->api_busCardCityCardName().value_or("");
    card.isParentCity = record->api_busCardCityHasSubCity();
    card.serviceScope = record->api_busCardCityServiceScope().value_or("");
    card.openTime = record->api_busCardCityOpenTime();
    const auto stock = stockOf(record->api_busCardCityTamsaCardStatus());
    card.number = record->api_busCardCityCardID();
    card.image = urlOf(record->api_busCardCityUnopenedImgUrl());
    card.activeImage = urlOf(record->api_busCardCityOpenedImgUrl());
    card.orderNum = record->api_busCardCityOrderID();
    // Status and stock are judged separately: status 1 with an unknown stock code gives an
    // installed card with normal stock.
    card.state = stateOf(record->api_busCardCityCardStatus(), stock);
    out.push_back(std::move(card));
  }
  return out;
}

}  // namespace detail
}  // namespace queldapay
