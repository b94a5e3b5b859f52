// What the library itself costs per card operation, set against the link it drives. The band's
// replies to each operation are recorded once from the simulated band, then replayed without any
// latency, so that what is timed is the library's own work: command building, status checks,
// parsing. Each result carries the number of commands the operation sends and `link_ratio`: the
// process CPU time of one operation over what those commands take on a link at 20 ms per command.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "queldapay/profile/pay_city.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/queldapay.h"
#include "sim/applets/beijin_applet.h"
#include "sim/applets/chongqing_applet.h"
#include "sim/applets/guangxi_applet.h"
#include "sim/applets/hefei_applet.h"
#include "sim/applets/jiangsu_applet.h"
#include "sim/applets/jilin_applet.h"
#include "sim/applets/jingjinji_applet.h"
#include "sim/applets/lingnantong_applet.h"
#include "sim/applets/shenzhen_applet.h"
#include "sim/applets/suzhou_applet.h"
#include "sim/applets/wuhan_applet.h"
#include "sim/applets/xi_an_applet.h"
#include "sim/applets/zhengzhou_applet.h"
#include "sim/demo_band.h"
#include "sim/sim_band.h"
#include "sim/sim_service.h"

namespace {

using namespace queldapay;

constexpr double kSecondsPerCommand = 0.020;

// Records the band's replies while the operation runs once, then gives them back in the same order.
class ReplayChannel final : public NFCHalcyProtocol {
 public:
  explicit ReplayChannel(std::shared_ptr<sim::SimBand> band) : band_(std::move(band)) {}

  void startReplay() {
    band_.reset();
    next_ = 0;
  }
  void rewind() { next_ = 0; }
  [[nodiscard]] std::size_t commands() const { return commands_.size(); }
  // A replayed operation that sent something else than what was recorded.
  [[nodiscard]] bool diverged() const { return diverged_; }

  bool openNFCChannelAndReturnError(std::optional<PlatformError>& error) override {
    return band_ ? band_->openNFCChannelAndReturnError(error) : true;
  }
  bool closeNFCChannelAndReturnError(std::optional<PlatformError>&) override { return true; }
  std::optional<Bytes> transmit(ByteView command, std::optional<PlatformError>& error) override {
    if (band_) {
      auto reply = band_->transmit(command, error);
      if (!reply) return reply;
      commands_.emplace_back(command.begin(), command.end());
      replies_.push_back(*reply);
      return reply;
    }
    if (next_ >= replies_.size() || !std::equal(command.begin(), command.end(), commands_[next_].begin(),
                                                commands_[next_].end())) {
      diverged_ = true;
      return std::nullopt;
    }
    return replies_[next_++];
  }

 private:
  std::shared_ptr<sim::SimBand> band_;  // set while recording
  std::vector<Bytes> commands_;
  std::vector<Bytes> replies_;
  std::size_t next_ = 0;
  bool diverged_ = false;
};

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

using Operation = std::function<void(PaySEProtocol&)>;

// Records the operation on `band`, then times its replays.
void replayed(benchmark::State& state, std::shared_ptr<sim::SimBand> band, const Operation& operation) {
  auto channel = std::make_shared<ReplayChannel>(std::move(band));
  auto server = std::make_shared<sim::SimService>();
  server->setCardIDAnswer(sim::beijinCardNumber, {.cardID = sim::beijinCardID});
  server->setCardIDAnswer(sim::jingjinjiCardNumber, {.cardID = sim::jingjinjiCardID});
  const QueldaPay pay(channel, server);
  const auto se = pay.se();
  try {
    operation(*se);
  } catch (const PayError&) {
    state.SkipWithError("the operation fails on the simulated band");
    return;
  }
  channel->startReplay();

  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    channel->rewind();
    operation(*se);
  }
  const double cpuPerOperation = (processCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
  if (channel->diverged()) state.SkipWithError("the replayed operation sent other commands");
  const auto commands = static_cast<double>(channel->commands());
  state.counters["commands"] = commands;
  state.counters["cpu_us"] = cpuPerOperation * 1e6;
  state.counters["link_ratio"] = commands > 0 ? cpuPerOperation / (commands * kSecondsPerCommand) : 0.0;
}

void registerCardOperations() {
  const std::pair<const char*, Operation (*)(PayCity)> operations[] = {
      {"balance", [](PayCity city) -> Operation { return [city](PaySEProtocol& se) { benchmark::DoNotOptimize(se.cardBalance(city)); }; }},
      {"cardInfo", [](PayCity city) -> Operation { return [city](PaySEProtocol& se) { benchmark::DoNotOptimize(se.queryCardInfo(city)); }; }},
      {"deals", [](PayCity city) -> Operation { return [city](PaySEProtocol& se) { benchmark::DoNotOptimize(se.dealInfoListFromCard(city)); }; }},
      {"isDefault", [](PayCity city) -> Operation { return [city](PaySEProtocol& se) { benchmark::DoNotOptimize(se.isDefaultCard(city)); }; }},
  };
  for (const auto& info : PayCity::all()) {
    for (const auto& [name, make] : operations) {
      const std::string label = "BM_CardOperation/" + info.code + "/" + name;
      benchmark::RegisterBenchmark(label.c_str(), [operation = make(info.city)](benchmark::State& state) {
        replayed(state, sim::makeDemoBand(), operation);
      });
    }
  }
  benchmark::RegisterBenchmark("BM_CardOperation/cplc", [](benchmark::State& state) {
    replayed(state, sim::makeDemoBand(), [](PaySEProtocol& se) { benchmark::DoNotOptimize(se.getCplc()); });
  });
}

// A band holding `count` applets: the sample cards of the library's schemes first, then applets of
// no scheme it knows, which the list must walk past.
std::shared_ptr<sim::SimBand> bandWith(std::size_t count) {
  const std::function<sim::SimApplet()> cards[] = {
      sim::hefeiApplet,  sim::xiAnApplet,   sim::beijinApplet, sim::jingjinjiApplet, sim::jilinApplet,
      sim::guangxiApplet, sim::zhengzhouApplet, sim::wuhanApplet, sim::lingnantongApplet, sim::shenzhenApplet,
      sim::jiangsuApplet, sim::suzhouApplet, sim::chongqingApplet};
  auto band = std::make_shared<sim::SimBand>();
  for (std::size_t i = 0; i < count; ++i) {
    if (i < std::size(cards)) {
      band->installApplet(cards[i]());
    } else {
      sim::SimApplet other;
      other.aid = Bytes{0xF0, 0x00, 0x00, 0x09, 0x99, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
      other.activated = i % 2 == 0;
      band->installApplet(std::move(other));
    }
  }
  return band;
}

void BM_InstalledCardList(benchmark::State& state) {
  replayed(state, bandWith(static_cast<std::size_t>(state.range(0))),
           [](PaySEProtocol& se) { benchmark::DoNotOptimize(se.queryCardListFromDevice()); });
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_InstalledCardList)->RangeMultiplier(2)->Range(1, 256)->Complexity();

const bool registered = (registerCardOperations(), true);

}  // namespace
