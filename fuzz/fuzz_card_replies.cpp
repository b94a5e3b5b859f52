// Card replies are untrusted input. Every reader runs through PaySE against a band holding the sample
// card of every scheme, but the channel between them belongs to the input: it may refuse to open, fail
// a transmission, and cut, extend, corrupt or replace any reply and its status word. Starting from real
// dialogues lets the fuzzer reach the deep reads (records, dates, purses) that random bytes never would.
// Only PayError may leave a card operation.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "city/card_id_request.h"
#include "queldapay/host/nfc_halcy_protocol.h"
#include "queldapay/profile/pay_city.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/se/pay_se.h"
#include "queldapay/bridge/pay_transmit.h"
#include "sim/demo_band.h"
#include "sim/sim_service.h"

namespace {

using namespace queldapay;

// The band's real answer, then what the input makes of it. An exhausted input passes every reply on
// unchanged, so short inputs describe whole dialogues with one fault in them.
class FuzzChannel final : public NFCHalcyProtocol {
 public:
  FuzzChannel(std::shared_ptr<sim::SimBand> band, FuzzedDataProvider& in) : band_(std::move(band)), in_(in) {}

  bool openNFCChannelAndReturnError(std::optional<PlatformError>& error) override {
    const auto action = in_.ConsumeIntegral<std::uint8_t>();
    if (action >= 0xF0) {
      if (action & 1) error = PlatformError{"fuzz.channel", action, {}};
      return false;
    }
    return band_->openNFCChannelAndReturnError(error);
  }

  bool closeNFCChannelAndReturnError(std::optional<PlatformError>& error) override {
    return band_->closeNFCChannelAndReturnError(error);
  }

  std::optional<Bytes> transmit(ByteView command, std::optional<PlatformError>& error) override {
    auto reply = band_->transmit(command, error);
    const auto action = in_.ConsumeIntegral<std::uint8_t>();
    if (action < 0x80 || !reply) return reply;
    Bytes& r = *reply;
    switch ((action - 0x80) >> 4) {
      case 0:  // the transmission fails, with or without an error object
        if (action & 1) error = PlatformError{"fuzz.channel", action, {}};
        return std::nullopt;
      case 1: {  // another status word
        const auto sw = in_.ConsumeIntegral<std::uint16_t>();
        if (r.size() < 2) r.resize(2);
        r[r.size() - 2] = static_cast<std::uint8_t>(sw >> 8);
        r[r.size() - 1] = static_cast<std::uint8_t>(sw);
        return reply;
      }
      case 2:  // cut short
        r.resize(in_.ConsumeIntegralInRange<std::size_t>(0, r.size()));
        return reply;
      case 3:  // one byte changed
        if (!r.empty()) r[in_.ConsumeIntegralInRange<std::size_t>(0, r.size() - 1)] ^= in_.ConsumeIntegral<std::uint8_t>();
        return reply;
      case 4:  // a reply of the input's own
        return in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, 300));
      case 5: {  // other data, the real status word
        Bytes data = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, 300));
        if (r.size() >= 2) data.insert(data.end(), r.end() - 2, r.end());
        return data;
      }
      case 6: {  // more data before the status word
        const Bytes extra = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, 300));
        r.insert(r.size() >= 2 ? r.end() - 2 : r.end(), extra.begin(), extra.end());
        return reply;
      }
      default:  // nothing at all
        return Bytes{};
    }
  }

 private:
  std::shared_ptr<sim::SimBand> band_;
  FuzzedDataProvider& in_;
};

PayCity cityFrom(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 12)) {
    case 0: return PayCity::lingnantong(static_cast<CityLingnantong>(in.ConsumeIntegralInRange<int>(0, 20)));
    case 1: return PayCity::beijin();
    case 2: return PayCity::hefei();
    case 3: return PayCity::jingjinji();
    case 4: return PayCity::wuhan();
    case 5: return PayCity::jiangsu();
    case 6: return PayCity::suzhou();
    case 7: return PayCity::shenzheng();
    case 8: return PayCity::jilin();
    case 9: return PayCity::guangxi();
    case 10: return PayCity::zhengzhou();
    case 11: return PayCity::chongqing();
    default: return PayCity::xian();
  }
}

void runOperation(PaySE& se, FuzzedDataProvider& in) {
  const int op = in.ConsumeIntegralInRange<int>(0, 6);
  const PayCity city = cityFrom(in);
  try {
    switch (op) {
      case 0: (void)se.getCplc(); break;
      case 1: se.setDefault(in.ConsumeBool(), city); break;
      case 2: (void)se.isDefaultCard(city); break;
      case 3: (void)se.cardBalance(city); break;
      case 4: (void)se.dealInfoListFromCard(city); break;
      case 5: (void)se.queryCardInfo(city); break;
      default: (void)se.queryCardListFromDevice(); break;
    }
  } catch (const PayError&) {
    // The documented way for a card operation to fail.
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Readers that show the server's card ID wait for it; an answer that never comes must cost little.
  detail::CardIDRequest::setTimeout(0.005);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto band = sim::makeDemoBand();
  auto channel = std::make_shared<FuzzChannel>(band, in);
  auto service = std::make_shared<sim::SimService>();
  service->setLateDelay(std::chrono::milliseconds(1));
  // Mostly inline: an answer from another thread, late, twice or never costs a thread or a wait.
  const auto delivery = in.ConsumeIntegralInRange<int>(0, 9);
  service->setDelivery(delivery <= 5 ? sim::Delivery::inlineCall : static_cast<sim::Delivery>(delivery - 5));
  PayTransmit::shared().setBleDelegate(channel);
  PayTransmit::shared().setNfcService(in.ConsumeIntegral<std::uint8_t>() < 0xF0 ? service : nullptr);

  PaySE se;
  const int operations = in.ConsumeIntegralInRange<int>(1, 3);
  for (int i = 0; i < operations; ++i) runOperation(se, in);

  PayTransmit::shared().setBleDelegate(nullptr);
  PayTransmit::shared().setNfcService(nullptr);
  service->drain();
  return 0;
}
