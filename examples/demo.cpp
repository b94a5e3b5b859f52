// The demo: a host application driving the library against a simulated band. It does what a host
// does: hand its channel and service object to the facade, list the cards on the band, then read
// each card; then it walks a new card's whole road (demo_road.cpp).
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "demo_road.h"
#include "queldapay/platform/hex.h"
#include "queldapay/platform/local_date.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/queldapay.h"
#include "sim/applets/beijin_applet.h"
#include "sim/applets/jingjinji_applet.h"
#include "sim/demo_band.h"
#include "sim/sim_service.h"

namespace {

using queldapay::DealType;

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

std::string cell(std::string_view text, std::size_t width) {
  std::string out(text);
  const auto used = displayWidth(text);
  if (used < width) out.append(width - used, ' ');
  return out + "  ";
}

std::string typeName(DealType type) {
  switch (type) {
    case DealType::recharge: return "top-up";
    case DealType::localConsumption: return "trip";
    case DealType::remoteConsumption: return "trip (other city)";
    case DealType::openCard: return "card opened";
  }
  return "?";
}

std::string describe(const queldapay::PayError& error) {
  std::ostringstream out;
  out << queldapay::caseName(error.kind());
  if (!error.response().empty()) out << " (card replied " << queldapay::hex::encode(error.response()) << ")";
  return out.str();
}

}  // namespace

int main() {
  using namespace queldapay;

  // The host owns its channel object and keeps it alive; the library holds it weakly.
  const auto band = sim::makeDemoBand();
  // The server knows the printed number of the two cards whose reader asks it.
  const auto server = std::make_shared<sim::SimService>();
  server->setCardIDAnswer(sim::beijinCardNumber, {.cardID = sim::beijinCardID});
  server->setCardIDAnswer(sim::jingjinjiCardNumber, {.cardID = sim::jingjinjiCardID});
  const QueldaPay pay(band, server);
  const auto se = pay.se();

  std::vector<PayCityCardInstallInfo> cards;
  try {
    cards = se->queryCardListFromDevice();
  } catch (const PayError& error) {
    std::cout << "Could not list the cards on the band: " << describe(error) << '\n';
    return 1;
  }

  std::cout << "Transit cards on the band\n\n";
  std::cout << "  " << cell("City", 16) << cell("Code", 4) << cell("Applet", 32) << "Contactless\n";
  for (const auto& card : cards) {
    std::cout << "  " << cell(card.cityName, 16) << cell(card.cityId, 4) << cell(hex::encode(card.aid), 32)
              << (card.isActivity ? "activated" : "not activated") << '\n';
  }
  if (cards.empty()) std::cout << "  (none)\n";

  for (const auto& card : cards) {
    std::cout << '\n' << card.cityName << " (" << card.cityId << ")\n";
    try {
      const auto info = se->queryCardInfo(card.city);
      std::cout << "  " << cell("Card number", 12) << info.number << '\n';
      std::cout << "  " << cell("Valid", 12) << localdate::format(info.startDate, "%Y-%m-%d") << " to "
                << localdate::format(info.validity, "%Y-%m-%d") << '\n';
      std::cout << "  " << cell("Balance", 12) << info.balance << '\n';
    } catch (const PayError& error) {
      std::cout << "  Card could not be read: " << describe(error) << '\n';
      continue;
    }
    try {
      const auto deals = se->dealInfoListFromCard(card.city);
      std::cout << "  Last transactions\n";
      std::cout << "    " << cell("When", 19) << cell("Kind", 17) << "Amount\n";
      for (const auto& deal : deals) {
        std::cout << "    " << cell(localdate::format(deal.dealTime, "%Y-%m-%d %H:%M:%S"), 19)
                  << cell(typeName(deal.dealType), 17) << deal.dealAmount << '\n';
      }
      if (deals.empty()) std::cout << "    (none)\n";
    } catch (const PayError& error) {
      std::cout << "  Transactions could not be read: " << describe(error) << '\n';
    }
  }
  return showWholeRoad();
}
