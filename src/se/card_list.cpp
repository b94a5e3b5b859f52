// The installed-card list of PaySE: what the contactless registry says is on the band.
#include <string>

#include "city/reading_procedures.h"
#include "queldapay/city/pay_city_base.h"
#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/se/pay_se.h"
#include "queldapay/bridge/pay_transmit.h"
#include "bridge/channel_hold.h"

namespace queldapay {
namespace {

constexpr std::string_view kFirstPage = "80F24002024F00";
constexpr std::string_view kNextPage = "80F24003024F00";
// A registry that keeps saying "more" would otherwise hold the caller's thread for ever.
constexpr int kMaxNextPages = 256;

bool morePages(ByteView reply) {
  return reply.size() >= 2 && reply[reply.size() - 2] == 0x63 && reply[reply.size() - 1] == 0x10;
}

// Life-cycle element 9F 70 02 right after the AID: state 07 or 17, then the activation byte.
constexpr std::string_view kActive[] = {"9f70020701", "9f70021701"};
constexpr std::string_view kInactive[] = {"9f70020700", "9f70021700"};

template <std::size_t N>
bool followedBy(const std::string& listing, const std::string& aid, const std::string_view (&states)[N]) {
  for (const auto state : states) {
    if (listing.find(aid + std::string(state)) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<PayCityCardInstallInfo> PaySE::queryCardListFromDevice() {
  const detail::CardOperationHold hold;
  PayTransmit::shared().openNFCChannel();
  (void)detail::expectSuccess(detail::send(PayCityBase::select(CRS_AID())));

  // The pages are joined without their status words, so an entry split across two pages is whole again.
  Bytes listing;
  auto reply = detail::send(kFirstPage);
  for (int nextPages = 0;; ++nextPages) {
    const bool more = morePages(reply);
    const auto data = reply.size() < 2 ? ByteView(reply) : ByteView(reply).first(reply.size() - 2);
    listing.insert(listing.end(), data.begin(), data.end());
    if (!more) break;
    if (nextPages == kMaxNextPages) throw PayError::errorApduResponse(std::move(reply));
    reply = detail::send(kNextPage);
  }

  const auto text = hex::encode(listing);
  std::vector<PayCityCardInstallInfo> cards;
  for (const auto& info : PayCity::all()) {
    const auto aid = hex::encode(info.aid);
    const bool active = followedBy(text, aid, kActive);
    if (!active && !followedBy(text, aid, kInactive)) continue;
    PayCityCardInstallInfo card;
    card.aid = info.aid;
    card.cityId = info.code;
    card.cityName = info.name;
    card.isActivity = active;
    card.city = info.city;
    cards.push_back(std::move(card));
  }
  return cards;
}

}  // namespace queldapay
