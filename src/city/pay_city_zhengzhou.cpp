#include "queldapay/city/pay_city_zhengzhou.h"

#include "city/reading_procedures.h"
#include "queldapay/platform/hex.h"

namespace queldapay {
namespace {

constexpr std::string_view kSelectFile = "00A40000021001";
constexpr std::string_view kLocalTrips = "C400";
constexpr std::string_view kRemoteTrips = "8400";
constexpr std::string_view kTopUps = "D400";

// The card number: the hex of bytes 12 to 19, inside the 28 data bytes the card-file read demands.
constexpr std::size_t kNumberOffset = 12;
constexpr std::size_t kNumberLength = 8;
constexpr std::size_t kStartDateOffset = 20;
constexpr std::size_t kValidityOffset = 24;

void selectApplet() { detail::selectStep(PayCityZhengzhou::aid(), kSelectFile); }

// The record's own type byte is not read: the file a trip comes from says what it is.
DealInfo analysisDealInfo(ByteView reply) {
  const auto record = detail::decodeTransitRecord(reply);
  return DealInfo(record.time, record.amount, DealType::recharge);
}

detail::ListRule tripsOfType(DealType type) {
  return [type](ByteView reply) -> std::optional<DealInfo> {
    auto deal = analysisDealInfo(reply);
    if (deal.dealAmount == 0) return std::nullopt;
    deal.dealType = type;
    return deal;
  };
}

}  // namespace

std::int64_t PayCityZhengzhou::getBance() {
  selectApplet();
  // The status word is tested like every other reader's: a refused GET BALANCE is no balance.
  return detail::singleBalance();
}

PayCardInfo PayCityZhengzhou::getCardInformation() {
  selectApplet();
  const auto cardFile = detail::readCardFile();
  PayCardInfo info;
  info.startDate = detail::dateAt(cardFile, kStartDateOffset);
  info.validity = detail::dateAt(cardFile, kValidityOffset);
  info.number = hex::encode(ByteView(cardFile).subspan(kNumberOffset, kNumberLength));
  info.balance = detail::singleBalance();
  return info;
}

std::vector<DealInfo> PayCityZhengzhou::getDealRecords() {
  selectApplet();
  auto deals = detail::recordLoop(kLocalTrips, tripsOfType(DealType::localConsumption));
  const auto remote = detail::recordLoop(kRemoteTrips, tripsOfType(DealType::remoteConsumption));
  deals.insert(deals.end(), remote.begin(), remote.end());
  return deals;
}

std::vector<DealInfo> PayCityZhengzhou::getRechargeRecords() {
  selectApplet();
  return detail::recordLoop(kTopUps, [](ByteView reply) -> std::optional<DealInfo> { return analysisDealInfo(reply); });
}

}  // namespace queldapay
