#include "queldapay/se/pay_se.h"

#include <memory>
#include <optional>

#include "city/card_id_request.h"
#include "city/city_protocol.h"
#include "city/reading_procedures.h"
#include "queldapay/city/pay_city_base.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"
#include "bridge/channel_hold.h"

namespace queldapay {
namespace {

// GET DATA answers with the tag 9F 7F and a length byte before the data.
constexpr std::size_t kCplcHeaderLength = 3;

// Opens the channel first, so that a refused opening leaves the current Lingnantong sub-city alone.
template <class Read>
auto readCard(const PayCity& city, Read read) {
  const detail::CardOperationHold hold;
  PayTransmit::shared().openNFCChannel();
  return read(*detail::cityProtocol(city));
}

}  // namespace

std::string PaySE::getCplc() {
  const detail::CardOperationHold hold;
  PayTransmit::shared().openNFCChannel();
  // Only a failed transmission stops us here: some elements answer GET DATA whatever the SELECT said.
  (void)detail::send(PayCityBase::select(ISD_AID()));
  auto reply = detail::send("80CA9F7F00");
  if (!detail::passes(reply) || reply.size() <= kCplcHeaderLength + 2) {
    throw PayError::errorApduResponse(std::move(reply));
  }
  return hex::encode(ByteView(reply).subspan(kCplcHeaderLength, reply.size() - kCplcHeaderLength - 2));
}

void PaySE::setDefault(bool isDefault, const PayCity& city) {
  const detail::CardOperationHold hold;
  detail::cityProtocol(city)->setDefault(isDefault, city);
}

bool PaySE::isDefaultCard(const PayCity& city) {
  const detail::CardOperationHold hold;
  return detail::cityProtocol(city)->isDefault();
}

std::int64_t PaySE::cardBalance(const PayCity& city) {
  return readCard(city, [](CityCardApduProtocol& reader) { return reader.getBance(); });
}

std::vector<DealInfo> PaySE::dealInfoListFromCard(const PayCity& city) {
  return readCard(city, [](CityCardApduProtocol& reader) { return reader.getDealRecords(); });
}

PayCardInfo PaySE::queryCardInfo(const PayCity& city) {
  // A reader that shows the server's card number leaves its question until this operation's hold is
  // over: the host's request call and the wait for its server are no part of the card's dialogue.
  // Nested in an outer card operation, whose hold this one did not take, the question goes out under
  // that hold, which only its taker gives back.
  std::optional<detail::CardIDRequest::Query> query;
  std::optional<PayError> readError;
  PayCardInfo info;
  {
    const detail::CardOperationHold hold;
    PayTransmit::shared().openNFCChannel();
    const auto reader = detail::cityProtocol(city);
    detail::CardIDRequest::Deferred deferred(reader.get());
    try {
      info = reader->getCardInformation();
    } catch (const PayError& error) {
      readError = error;
    }
    query = deferred.take();
    // An error after the question (Beijing's balance read) still waits for the server's answer, so
    // that a server that does not answer in time ends the call with its time-out.
    if (readError && !query) throw *readError;
  }
  if (query) info.number = detail::CardIDRequest::ask(*query);
  if (readError) throw *readError;
  return info;
}

}  // namespace queldapay
