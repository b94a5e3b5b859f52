#include "queldapay/se/pay_se.h"

#include <memory>

#include "bridge/host_call.h"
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

std::unique_ptr<CityCardApduProtocol> readerFor(const PayCity& city) {
  auto reader = detail::cityProtocol(city);
  if (!reader) {
    throw detail::libraryError("no card reader for this city");
  }
  return reader;
}

// Opens the channel first, so that a refused opening leaves the current Lingnantong sub-city alone.
template <class Read>
auto readCard(const PayCity& city, Read read) {
  const detail::CardOperationHold hold;
  PayTransmit::shared().openNFCChannel();
  return read(*readerFor(city));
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
  readerFor(city)->setDefault(isDefault, city);
}

bool PaySE::isDefaultCard(const PayCity& city) {
  const detail::CardOperationHold hold;
  return readerFor(city)->isDefault();
}

std::int64_t PaySE::cardBalance(const PayCity& city) {
  return readCard(city, [](CityCardApduProtocol& reader) { return reader.getBance(); });
}

std::vector<DealInfo> PaySE::dealInfoListFromCard(const PayCity& city) {
  return readCard(city, [](CityCardApduProtocol& reader) { return reader.getDealRecords(); });
}

PayCardInfo PaySE::queryCardInfo(const PayCity& city) {
  return readCard(city, [](CityCardApduProtocol& reader) { return reader.getCardInformation(); });
}

}  // namespace queldapay
