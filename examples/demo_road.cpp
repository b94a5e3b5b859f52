#include "demo_road.h"

#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "queldapay/platform/local_date.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/queldapay.h"
#include "queldapay/tamsacloud/tamsa_operation_param.h"
#include "sim/sim_band.h"
#include "sim/sim_card_content.h"
#include "sim/sim_service.h"

std::string yuan(std::int64_t fen) {
  // Unsigned magnitude: negating the smallest integer would overflow.
  const auto magnitude = fen < 0 ? 0 - static_cast<std::uint64_t>(fen) : static_cast<std::uint64_t>(fen);
  const auto cents = magnitude % 100;
  return (fen < 0 ? "-" : "") + std::to_string(magnitude / 100) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

namespace {

// Terminal columns of a UTF-8 text: East Asian characters take two.
std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t code = lead;
    if (lead >= 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2;
      code = lead & 0x1F;
    }
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    width += (code >= 0x1100 && code <= 0x9FFF) || (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFFEF)
                 ? 2
                 : 1;
    i += length;
  }
  return width;
}

}  // namespace

std::string column(std::string_view text, std::size_t width) {
  std::string out(text);
  const auto used = displayWidth(text);
  if (used < width) out.append(width - used, ' ');
  return out + "  ";
}

std::string rightColumn(std::string_view text, std::size_t width) {
  const auto used = displayWidth(text);
  std::string out(used < width ? width - used : 0, ' ');
  return out.append(text);
}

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

// The same for an operation whose callback receives only an error; no value when no answer came.
template <class Start>
std::optional<std::optional<PayError>> awaitDone(Start start) {
  auto promise = std::make_shared<std::promise<std::optional<PayError>>>();
  auto future = promise->get_future();
  start([promise](std::optional<PayError> error) { promise->set_value(std::move(error)); });
  if (future.wait_for(kAnswerBound) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// Prints why a step stopped the road; true when it did.
template <class Result>
bool stopped(std::string_view step, const std::optional<Answer<Result>>& answer) {
  if (!answer) {
    std::cout << "  " << step << ": no answer from the server\n";
    return true;
  }
  if (!answer->second) return false;
  std::cout << "  " << step << " failed: " << answer->second->what() << '\n';
  return true;
}

bool stopped(std::string_view step, const std::optional<std::optional<PayError>>& answer) {
  return stopped(step, answer ? std::optional<Answer<bool>>(Answer<bool>{true, *answer}) : std::nullopt);
}

// The demo's server: the fee, the top-up and the order of one card agree with one another, the order
// detail names its state, and a refund of an order whose card is issued is refused.
void setUpServer(sim::SimService& server) {
  constexpr std::int64_t openingFee = 900;
  constexpr std::int64_t topUp = 3000;
  auto fee = std::make_shared<sim::SimOrderFee>();
  fee->feeID = "fee-1";
  fee->openCard = 2000;
  fee->discountedOpenCard = openingFee;
  fee->recharges = topUp;
  fee->discountedRecharges = topUp;
  server.setOrderFeeAnswer({.reply = {}, .fees = std::vector<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>{fee}});
  server.setTopUpAmount(static_cast<std::uint32_t>(topUp));

  auto detail = std::make_shared<sim::SimOrderDetail>();
  detail->detailID = "order-0001";
  detail->status = 1001;
  detail->statusDescription = "paid";
  detail->amount = openingFee + topUp;
  detail->time = std::chrono::time_point_cast<PayDate::duration>(std::chrono::system_clock::now());
  detail->cityID = PayCity::hefei().info().code;
  server.setOrderDetailAnswer({.reply = {}, .detail = detail});

  server.setRefundAnswer({.code = "5003", .msg = "the card is issued, so the order can no longer be refunded"});
}

}  // namespace

int showWholeRoad() {
  std::cout << "\nOpening a new card on a new band\n\n";

  // A new band, paired with a new facade: the bridge now speaks to this band and this server.
  const auto band = std::make_shared<sim::SimBand>();
  // Card scripts install and personalise cards with card-content commands, which a bare band lacks.
  const auto content = sim::SimCardContent::attach(*band);
  const auto server = std::make_shared<sim::SimService>();
  setUpServer(*server);
  const QueldaPay pay(band, server);
  const auto cloud = pay.tamsaCloud();
  const auto se = pay.se();

  const auto supported = await<std::optional<std::vector<PayCityCardInfo>>>(
      [&](auto done) { cloud->supportCityList("band-0001", std::move(done)); });
  if (stopped("Listing the cities", supported)) return 1;
  std::cout << "  Cards you can open:";
  std::string separator = " ";
  for (const auto& city : supported->first.value_or(std::vector<PayCityCardInfo>{})) {
    std::cout << separator << city.cityName;
    separator = ", ";
  }
  std::cout << "\n\n";

  // The user picks Hefei, reads and accepts its agreement, and pays for the card.
  const auto city = PayCity::hefei();
  const auto name = city.info().name;
  std::cout << "  Your new " << name << " card\n";
  const auto agreement = await<std::shared_ptr<PayServiceProtocol>>(
      [&](auto done) { cloud->fetchProtocol(city, std::move(done)); });
  if (stopped("Fetching the agreement", agreement)) return 1;
  if (agreement->first) {
    if (stopped("Accepting the agreement",
                awaitDone([&](auto done) { cloud->configProtocol(agreement->first->identifier(), done); }))) {
      return 1;
    }
    std::cout << "    Agreement accepted: " << agreement->first->title() << '\n';
  }
  const auto fee = await<std::optional<PayOrderFee>>(
      [&](auto done) { cloud->queryRelativeCost(PayOrderType::activateCard, city, std::move(done)); });
  if (stopped("Quoting the fee", fee)) return 1;
  if (!fee->first || fee->first->fees.empty()) {
    std::cout << "    No fee offered for this card\n";
    return 1;
  }
  const auto item = fee->first->fees.front();
  std::cout << "    Opening fee " << yuan(item.discountOpenCard) << " yuan"
            << (item.isOpenCardDiscount() ? " (instead of " + yuan(item.normalOpenCard) + ")" : "")
            << ", first top-up " << yuan(item.discountCharge) << " yuan\n";
  const auto order = await<std::optional<PayOrderResult>>(
      [&](auto done) { cloud->generateOrder(item.feeID, city, std::move(done)); });
  if (stopped("Creating the order", order) || !order->first) return 1;
  const auto orderNum = order->first->orderNum;
  std::cout << "    Order " << orderNum << " created, payment page "
            << order->first->payURL.value_or("(none)") << '\n';
  const auto info = await<std::optional<PayOrderInfo>>(
      [&](auto done) { cloud->orderInfo(orderNum, std::move(done)); });
  if (stopped("Reading the order", info) || !info->first) return 1;
  const auto& state = info->first->orderStateDec;
  std::cout << "    Order " << orderNum << ": " << yuan(info->first->orderAmount) << " yuan, "
            << (state.empty() ? "state " + std::to_string(info->first->orderState) : state)
            << (info->first->isSupportRefund() ? ", refundable" : "") << '\n';

  // Before the card is issued, the band has none to read.
  try {
    (void)se->queryCardInfo(city);
  } catch (const PayError& error) {
    std::cout << "    No " << name << " card on the band yet: " << error.what() << '\n';
  }

  const auto param = std::make_shared<TamsaOperationParam>(orderNum, city);
  if (stopped("Issuing the card", awaitDone([&](auto done) { cloud->issuecard(param, done); }))) return 1;
  if (stopped("Topping the card up", awaitDone([&](auto done) { cloud->recharge(param, done); }))) return 1;
  try {
    const auto card = se->queryCardInfo(city);
    std::cout << "    Card issued: " << card.number << ", balance " << yuan(card.balance) << " yuan, valid until "
              << localdate::format(card.validity, "%Y-%m-%d") << '\n';
  } catch (const PayError& error) {
    std::cout << "    The new card could not be read: " << error.what() << '\n';
    return 1;
  }

  // The order was used by the card: the server refuses to refund it.
  if (const auto refund = awaitDone([&](auto done) { cloud->requestRefund(orderNum, done); }); refund && *refund) {
    std::cout << "    Refund of order " << orderNum << " refused: " << (*refund)->what() << '\n';
  }

  if (stopped("Deleting the card", awaitDone([&](auto done) { cloud->deleteCard(param, done); }))) return 1;
  try {
    const auto left = se->queryCardListFromDevice().size();
    std::cout << "    Card deleted; " << (left == 0 ? std::string("the band holds no transit card now")
                                               : std::to_string(left) + " cards left on the band")
              << '\n';
  } catch (const PayError& error) {
    std::cout << "    The band could not be read: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
