// A card-only host: the smallest application of the library. It hands the facade a channel to the
// band and nothing else. With no service object it lists the cards on the band and reads them, while
// every server operation ends with networkError.
//
// It uses the public headers alone: link it with queldapay::queldapay (CMake) or with the flags of
// `pkg-config --cflags --libs queldapay`. Built in this source tree it talks to the demo
// band, the simulated band of `make demo`; built anywhere else it has no band to talk to, and shows
// what a host sees then.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "queldapay/platform/bytes.h"
#include "queldapay/platform/local_date.h"
#include "queldapay/platform/platform_error.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/queldapay.h"

#ifdef QUELDAPAY_EXAMPLE_DEMO_BAND
#include "sim/demo_band.h"
#endif

namespace {

using queldapay::ByteView;
using queldapay::Bytes;
using queldapay::PlatformError;

// The application's own link to its band (Bluetooth, say): reach the secure element, then exchange
// one command APDU for its response. Not the library's business.
struct BandLink {
  std::function<bool()> connect;
  std::function<std::optional<Bytes>(ByteView command)> exchange;
};

// The channel: the three calls the library makes. They block the calling thread, which is the one
// running the card operation (the application's own for the card reads below).
class BandChannel final : public queldapay::NFCHalcyProtocol {
 public:
  explicit BandChannel(BandLink link) : link_(std::move(link)) {}

  // Called at the start of every card operation: opening an open channel must succeed.
  bool openNFCChannelAndReturnError(std::optional<PlatformError>& error) override {
    if (link_.connect && link_.connect()) return true;
    error = PlatformError{"example.band", 1, {{"msg", "no band is connected"}}};
    return false;
  }

  // The library never closes the channel; the application does when it leaves the band.
  bool closeNFCChannelAndReturnError(std::optional<PlatformError>& /*error*/) override { return true; }

  // The whole response, data then SW1 SW2. The library sends one command at a time.
  std::optional<Bytes> transmit(ByteView command, std::optional<PlatformError>& error) override {
    auto response = link_.exchange ? link_.exchange(command) : std::nullopt;
    if (!response) error = PlatformError{"example.band", 2, {{"msg", "the band did not answer"}}};
    return response;
  }

 private:
  BandLink link_;
};

BandLink bandLink() {
#ifdef QUELDAPAY_EXAMPLE_DEMO_BAND
  const std::shared_ptr<queldapay::sim::SimBand> band = queldapay::sim::makeDemoBand();
  return {[band] {
            std::optional<PlatformError> ignored;
            return band->openNFCChannelAndReturnError(ignored);
          },
          [band](ByteView command) {
            std::optional<PlatformError> ignored;
            return band->transmit(command, ignored);
          }};
#else
  return {};
#endif
}

// Card balances are in fen.
std::string yuan(std::int64_t fen) {
  const auto whole = fen < 0 ? -fen : fen;
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", fen < 0 ? "-" : "", static_cast<long long>(whole / 100),
                static_cast<long long>(whole % 100));
  return text;
}

}  // namespace

int main() {
  using namespace queldapay;

  // The application owns its channel for as long as it uses cards: the library holds it weakly.
  const auto channel = std::make_shared<BandChannel>(bandLink());
  // No service object: none passed here and none registered as the default.
  const QueldaPay pay(channel, nullptr);

  std::vector<PayCityCardInstallInfo> cards;
  try {
    cards = pay.se()->queryCardListFromDevice();
  } catch (const PayError& error) {
    std::cout << "Cannot list the cards on the band: " << error.what() << '\n';
    return 1;
  }

  std::cout << cards.size() << " transit cards on the band\n";
  for (const auto& card : cards) {
    std::cout << "\n" << card.cityName << (card.isActivity ? " (activated)" : "") << '\n';
    try {
      const auto info = pay.se()->queryCardInfo(card.city);
      // Two schemes show a number that only the server knows.
      std::cout << "  number   " << (info.number.empty() ? "(the server's)" : info.number) << '\n'
                << "  balance  " << yuan(info.balance) << " yuan\n"
                << "  valid to " << localdate::format(info.validity, "%Y-%m-%d") << '\n';
    } catch (const PayError& error) {
      std::cout << "  cannot be read: " << error.what() << '\n';
    }
  }

  // A server operation answers all the same, on the library's queue: with networkError.
  const auto answer = std::make_shared<std::promise<std::optional<PayError>>>();
  auto reply = answer->get_future();
  pay.qlCloud()->fetchNotice([answer](std::vector<PayNotice> /*notices*/, std::optional<PayError> error) {
    answer->set_value(std::move(error));
  });
  if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return 1;
  const auto error = reply.get();
  std::cout << "\nNotices from the server: " << (error ? error->what() : "none expected without a service object")
            << '\n';
  return error && error->kind() == PayError::Kind::networkError ? 0 : 1;
}
