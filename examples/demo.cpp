// The demo: a host application driving the library against a simulated band. It does what a host
// does: hand its channel and service object to the facade, show the user the cards on the band and
// the recent activity of the card set for contactless payment; then it walks a new card's whole
// road (demo_road.cpp).
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo_road.h"
#include "queldapay/platform/local_date.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/queldapay.h"
#include "sim/applets/beijin_applet.h"
#include "sim/applets/jingjinji_applet.h"
#include "sim/demo_band.h"
#include "sim/sim_service.h"

namespace {

using queldapay::DealType;

std::string kindName(DealType type) {
  switch (type) {
    case DealType::recharge: return "top-up";
    case DealType::localConsumption: return "trip";
    case DealType::remoteConsumption: return "trip in another city";
    case DealType::openCard: return "card opened";
  }
  return "?";
}

}  // namespace

int main() {
  using namespace queldapay;

  std::cout << "No real band or server here: the band is simulated (a software secure element, sim/demo_band.cpp\n"
               "and sim/sim_band.cpp), and so are the servers (the service object of sim/sim_service.h). This\n"
               "program is examples/demo.cpp and examples/demo_road.cpp.\n\n";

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
    std::cout << "The band's cards could not be listed: " << error.what() << '\n';
    return 1;
  }

  std::cout << "Transit cards on your band\n\n";
  std::cout << "  " << column("Card", 14) << column("Number", 19) << rightColumn("Balance", 8) << "  Valid until\n";
  std::optional<PayCity> contactless;
  for (const auto& card : cards) {
    std::cout << "  " << column(card.cityName, 14);
    try {
      const auto info = se->queryCardInfo(card.city);
      std::cout << column(info.number, 19) << rightColumn(yuan(info.balance), 8) << "  "
                << localdate::format(info.validity, "%Y-%m-%d");
    } catch (const PayError& error) {
      std::cout << "could not be read: " << error.what();
    }
    if (card.isActivity) {
      std::cout << "  (contactless)";
      contactless = card.city;
    }
    std::cout << '\n';
  }
  if (cards.empty()) std::cout << "  (none)\n";

  if (contactless) {
    std::cout << "\nRecent activity of your " << contactless->info().name << " card\n\n";
    try {
      const auto deals = se->dealInfoListFromCard(*contactless);
      for (const auto& deal : deals) {
        std::cout << "  " << column(localdate::format(deal.dealTime, "%Y-%m-%d %H:%M"), 16)
                  << column(kindName(deal.dealType), 20) << rightColumn(yuan(deal.dealAmount), 7) << '\n';
      }
      if (deals.empty()) std::cout << "  (none)\n";
    } catch (const PayError& error) {
      std::cout << "  It could not be read: " << error.what() << '\n';
    }
  }
  return showWholeRoad();
}
