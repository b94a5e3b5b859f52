#include "demo_road.h"

#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "queldapay/platform/local_date.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/queldapay.h"
#include "queldapay/tamsacloud/tamsa_operation_param.h"
#include "sim/sim_band.h"
#include "sim/sim_card_content.h"
#include "sim/sim_service.h"

namespace {

using namespace queldapay;

// A host waits for a server's answer before its next step; a demo may simply block. The bound only
// keeps a broken answer from hanging the demo.
constexpr auto kAnswerBound = std::chrono::seconds(10);

template <class Result>
using Answer = std::pair<Result, std::optional<PayError>>;

// Starts an operation whose callback receives a result and an error, and waits for them.
template <class Result, class Start>
std::optional<Answer<Result>> await(Start start) {
  auto promise = std::make_shared<std::promise<Answer<Result>>>();
  auto future = promise->get_future();
  start([promise](Result result, std::optional<PayError> error) {
    promise->set_value(Answer<Result>{std::move(result), std::move(error)});
  });
  if (future.wait_for(kAnswerBound) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// The same for an operation whose callback receives only an error; false when no answer came.
template <class Start>
bool awaitDone(Start start, std::optional<PayError>& error) {
  auto promise = std::make_shared<std::promise<std::optional<PayError>>>();
  auto future = promise->get_future();
  start([promise](std::optional<PayError> e) { promise->set_value(std::move(e)); });
  if (future.wait_for(kAnswerBound) != std::future_status::ready) return false;
  error = future.get();
  return true;
}

std::string describe(const PayError& error) {
  std::string out = caseName(error.kind());
  if (!error.msg().empty()) out += ": " + error.msg();
  if (error.error() && error.error()->platformError()) {
    const auto& info = error.error()->platformError()->userInfo;
    if (const auto code = info.find(PayError::errorCode()); code != info.end() && !code->second.empty()) {
      out += " (code " + code->second + ")";
    }
    if (const auto msg = info.find(PayError::errorMsg()); msg != info.end() && !msg->second.empty()) {
      out += ": " + msg->second;
    }
  }
  return out;
}

// Prints why a step stopped the road; true when it did.
bool stopped(std::string_view step, const std::optional<PayError>& error, bool answered = true) {
  if (!answered) {
    std::cout << "  " << step << ": no answer from the server\n";
    return true;
  }
  if (!error) return false;
  std::cout << "  " << step << " failed: " << describe(*error) << '\n';
  return true;
}

// Amounts are the backend's own integers, shown unchanged as the rest of the demo does.
std::string amount(std::int64_t value) { return std::to_string(value); }

// Pads to a column width counted in terminal columns (East Asian characters take two).
std::string column(std::string_view text, std::size_t width) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    used += byte >= 0xE0 ? 2 : 1;
  }
  std::string out(text);
  if (used < width) out.append(width - used, ' ');
  return out + "  ";
}

void listCards(const std::shared_ptr<PaySEProtocol>& se) {
  const auto cards = se->queryCardListFromDevice();
  for (const auto& card : cards) {
    std::cout << "    " << column(card.cityName, 16) << column(card.cityId, 4)
              << (card.isActivity ? "activated" : "not activated") << '\n';
  }
  if (cards.empty()) std::cout << "    (no card)\n";
}

}  // namespace

int showWholeRoad() {
  std::cout << "\nThe whole road of a card, on a new band\n\n";

  // A new band, paired with a new facade: the bridge now speaks to this band and this server.
  const auto band = std::make_shared<sim::SimBand>();
  const auto content = sim::SimCardContent::attach(*band);
  const auto server = std::make_shared<sim::SimService>();
  const QueldaPay pay(band, server);
  const auto cloud = pay.tamsaCloud();
  const auto se = pay.se();
  const std::string deviceID = "band-0001";

  // 1. The cities whose cards this band can open, with their fees and agreements.
  const auto supported = await<std::optional<std::vector<PayCityCardInfo>>>(
      [&](auto done) { cloud->supportCityList(deviceID, std::move(done)); });
  if (!supported || stopped("Listing the supported cities", supported->second)) return 1;
  std::cout << "  Cities whose cards can be opened\n";
  std::cout << "    " << column("City", 16) << column("Opening", 8) << column("Top-up", 8) << "Agreement\n";
  for (const auto& city : supported->first.value_or(std::vector<PayCityCardInfo>{})) {
    const auto fee = await<std::optional<PayOrderFee>>(
        [&](auto done) { cloud->queryRelativeCost(PayOrderType::activateCard, city.city, std::move(done)); });
    const auto agreement = await<std::shared_ptr<PayServiceProtocol>>(
        [&](auto done) { cloud->fetchProtocol(city.city, std::move(done)); });
    std::string opening = "-";
    std::string topUp = "-";
    if (fee && fee->first && !fee->first->fees.empty()) {
      opening = amount(fee->first->fees.front().discountOpenCard);
      topUp = amount(fee->first->fees.front().discountCharge);
    }
    const std::string title = agreement && agreement->first ? agreement->first->title() : "-";
    std::cout << "    " << column(city.cityName, 16) << column(opening, 8) << column(topUp, 8) << title << '\n';
  }

  // 2. The user picks Hefei, reads and accepts its agreement, and pays for the card.
  const auto city = PayCity::hefei();
  std::cout << "\n  Opening a " << city.info().name << " card\n";
  const auto agreement = await<std::shared_ptr<PayServiceProtocol>>(
      [&](auto done) { cloud->fetchProtocol(city, std::move(done)); });
  if (!agreement || stopped("Fetching the agreement", agreement->second)) return 1;
  if (agreement->first) {
    std::optional<PayError> error;
    const bool answered = awaitDone([&](auto done) { cloud->configProtocol(agreement->first->identifier(), done); },
                                    error);
    if (stopped("Accepting the agreement", error, answered)) return 1;
    std::cout << "    Agreement accepted: " << agreement->first->title() << '\n';
  }
  const auto fee = await<std::optional<PayOrderFee>>(
      [&](auto done) { cloud->queryRelativeCost(PayOrderType::activateCard, city, std::move(done)); });
  if (!fee || stopped("Quoting the fee", fee->second)) return 1;
  if (!fee->first || fee->first->fees.empty()) {
    std::cout << "    No fee item offered for this card\n";
    return 1;
  }
  const auto item = fee->first->fees.front();
  const auto order = await<std::optional<PayOrderResult>>(
      [&](auto done) { cloud->generateOrder(item.feeID, city, std::move(done)); });
  if (!order || stopped("Creating the order", order->second) || !order->first) return 1;
  std::cout << "    Order " << order->first->orderNum << " for fee item " << item.feeID << ", paid at\n      "
            << order->first->payURL.value_or("(no payment page)") << '\n';
  const auto info = await<std::optional<PayOrderInfo>>(
      [&](auto done) { cloud->orderInfo(order->first->orderNum, std::move(done)); });
  if (!info || stopped("Reading the order", info->second) || !info->first) return 1;
  std::cout << "    Order state " << info->first->orderState << ", amount " << amount(info->first->orderAmount)
            << (info->first->isSupportRefund() ? ", refundable" : "") << '\n';

  // 3. The card is issued by the server's script, then topped up by a second script.
  const auto param = std::make_shared<TamsaOperationParam>(order->first->orderNum, city);
  std::optional<PayError> error;
  bool answered = awaitDone([&](auto done) { cloud->issuecard(param, done); }, error);
  if (stopped("Issuing the card", error, answered)) return 1;
  std::cout << "    Card issued; load files on the band: " << content->loadFiles().size() << '\n';
  answered = awaitDone([&](auto done) { cloud->recharge(param, done); }, error);
  if (stopped("Topping the card up", error, answered)) return 1;
  std::cout << "    Card topped up\n";

  // 4. The band now lists the card; read it and its trips.
  try {
    std::cout << "\n  Cards on the band\n";
    listCards(se);
    const auto card = se->queryCardInfo(city);
    std::cout << "\n  " << city.info().name << " card " << card.number << ", valid "
              << localdate::format(card.startDate, "%Y-%m-%d") << " to " << localdate::format(card.validity, "%Y-%m-%d")
              << ", balance " << amount(card.balance) << '\n';
    const auto trips = se->dealInfoListFromCard(city);
    std::cout << "  Trips\n";
    for (const auto& trip : trips) {
      std::cout << "    " << localdate::format(trip.dealTime, "%Y-%m-%d %H:%M:%S") << "  " << amount(trip.dealAmount)
                << '\n';
    }
    if (trips.empty()) std::cout << "    (none yet: the card is new)\n";
  } catch (const PayError& e) {
    std::cout << "  The card could not be read: " << describe(e) << '\n';
    return 1;
  }

  // 5. The card is deleted by its script; the band lists it no more.
  answered = awaitDone([&](auto done) { cloud->deleteCard(param, done); }, error);
  if (stopped("Deleting the card", error, answered)) return 1;
  std::cout << "\n  Card deleted. Cards on the band\n";
  try {
    listCards(se);
  } catch (const PayError& e) {
    std::cout << "  The band could not be read: " << describe(e) << '\n';
    return 1;
  }
  return 0;
}
