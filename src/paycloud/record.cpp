#include "queldapay/paycloud/record.h"

namespace queldapay {

Record::Record(const DealInfo& deal)
    : time_(deal.dealTime),
      state_("SUCCESS"),
      amount_(deal.dealAmount),
      location_(""),
      serviceProvider_(""),
      type_(std::string(typeText(deal.dealType))) {}

std::string_view Record::typeText(DealType type) {
  switch (type) {
    case DealType::recharge:
      return "TOPUP";
    case DealType::localConsumption:
    case DealType::remoteConsumption:
      return "CONSUME";
    case DealType::openCard:
      return "OPEN_CARD";
  }
  return "TOPUP";
}

std::optional<DealType> Record::dealType(std::string_view text) {
  // The cloud keeps one text for both kinds of consumption; local is the nearer reading.
  if (text == "TOPUP") return DealType::recharge;
  if (text == "CONSUME") return DealType::localConsumption;
  if (text == "OPEN_CARD") return DealType::openCard;
  return std::nullopt;
}

}  // namespace queldapay
