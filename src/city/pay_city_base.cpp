#include "queldapay/city/pay_city_base.h"

#include <algorithm>
#include <string>

#include "city/reading_procedures.h"
#include "queldapay/extension/codecs.h"
#include "queldapay/platform/hex.h"
#include "queldapay/platform/tlv.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/bridge/pay_transmit.h"
#include "bridge/channel_hold.h"
#include "platform/no_destructor.h"

namespace queldapay {
namespace {

constexpr std::uint32_t kAidTag = 0x4F;
constexpr std::uint32_t kLifeCycleTag = 0x9F70;
constexpr std::uint8_t kActivated = 0x01;

// Lc and the registry element 4F len AID: the body of GET STATUS and SET STATUS for one applet.
std::string registryBody(ByteView aid) {
  const auto element = tlv::Element::build(kAidTag, aid);
  // A short command carries at most 255 data bytes; no real AID comes near that.
  if (!element || element->encoded().size() > 0xFF) {
    throw PayError::paramError("the AID cannot be encoded in a registry command");
  }
  return countHexCombin(element->encoded());
}

// Opens the channel and selects the contactless registry; its reply must pass.
void selectRegistry() {
  PayTransmit::shared().openNFCChannel();
  (void)detail::expectSuccess(detail::send(PayCityBase::select(CRS_AID())));
}

}  // namespace

const Bytes& ISD_AID() {
  static const detail::NoDestructor<Bytes> aid(hex::literal("A000000151000000"));
  return *aid;
}

const Bytes& CRS_AID() {
  static const detail::NoDestructor<Bytes> aid(hex::literal("A00000015143525300"));
  return *aid;
}

const std::string& successRegex() {
  static const detail::NoDestructor<std::string> pattern(".*9000$");
  return *pattern;
}

const std::string& dealSuccessRegex() {
  static const detail::NoDestructor<std::string> pattern("\\w*[^0]+\\w*9000$");
  return *pattern;
}

Bytes PayCityBase::select(ByteView aid) {
  Bytes command(5 + aid.size());
  command[1] = 0xA4;
  command[2] = 0x04;
  command[4] = static_cast<std::uint8_t>(aid.size() & 0xFF);
  std::copy(aid.begin(), aid.end(), command.begin() + 5);
  return command;
}

bool PayCityBase::isDefault(ByteView aid) {
  const auto body = registryBody(aid);
  const detail::CardOperationHold hold;
  selectRegistry();
  const auto reply = detail::expectSuccess(detail::send("80F24002" + body));
  const auto entry = tlv::Element::parse(ByteView(reply).first(reply.size() - 2));
  if (!entry) throw PayError::errorApduResponse(reply);
  // Only the entry's own life-cycle element counts, not one nested deeper.
  for (const auto& child : entry->children()) {
    if (child.tag() == kLifeCycleTag && !child.value().empty() && child.value().back() == kActivated) return true;
  }
  return false;
}

void PayCityBase::setDefault(bool isDefault, ByteView aid) {
  const auto body = registryBody(aid);
  const detail::CardOperationHold hold;
  selectRegistry();
  (void)detail::expectSuccess(detail::send((isDefault ? "80F00101" : "80F00100") + body));
}

}  // namespace queldapay
