// How the one channel to the band is shared between threads, on the simulated band with 1 ms per
// command: what a user feels is the wait for the channel, not the library's own work. Compare the
// figures of one run with each other (the machine's speed cancels out):
// - BM_BalanceReads: one thread's balance reads alone, beside another thread's card-information
//   reads with a server that answers at once, and with one that answers 50 ms late;
// - BM_Script: a 100-step card script alone and beside four polling readers (back to back, and with
//   20 ms between two reads): its wait for its turn, its run once started, and what the readers pay;
// - BM_ReadBehindTopUp: a read that comes while a top-up waits for its server, against the top-up's
//   remaining time, and whether both succeed;
// - BM_StepLessScriptsBesideReaders: scripts that end at their first answer, run back to back beside
//   four readers: any read that fails does so because of a script;
// - BM_EightReaders: eight threads reading at once; latency percentiles and how evenly the channel
//   went round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "queldapay/platform/hex.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/se/pay_se.h"
#include "queldapay/bridge/pay_transmit.h"
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"
#include "sim/applets/beijin_applet.h"
#include "sim/applets/hefei_applet.h"
#include "sim/sim_band.h"
#include "sim/sim_card_content.h"
#include "sim/sim_service.h"

namespace {

using namespace std::chrono_literals;
using queldapay::PayCity;
using queldapay::PayError;
using queldapay::PaySE;
using queldapay::PayTransmit;
using Clock = std::chrono::steady_clock;

constexpr auto kCommandTime = 1ms;

// A band with a Beijing and a Hefei card that takes 1 ms per command, and a service object, both
// behind the bridge for the life of one benchmark.
class Rig {
 public:
  Rig() {
    band->installApplet(queldapay::sim::beijinApplet());
    band->installApplet(queldapay::sim::hefeiApplet());
    band->addCommandHandler([](queldapay::ByteView, queldapay::sim::SimBand&) -> std::optional<queldapay::Bytes> {
      std::this_thread::sleep_for(kCommandTime);
      return std::nullopt;
    });
    service->setCardIDAnswer(queldapay::sim::beijinCardNumber, {.cardID = queldapay::sim::beijinCardID});
    PayTransmit::shared().setBleDelegate(band);
    PayTransmit::shared().setNfcService(service);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  ~Rig() {
    service->drain();
    PayTransmit::shared().setBleDelegate(nullptr);
    PayTransmit::shared().setNfcService(nullptr);
  }

  std::shared_ptr<queldapay::sim::SimBand> band = std::make_shared<queldapay::sim::SimBand>();
  std::shared_ptr<queldapay::sim::SimService> service = std::make_shared<queldapay::sim::SimService>();
};

// Threads that each repeat one card operation until stopped, timing every call.
class Pollers {
 public:
  template <class Operation>
  Pollers(int threads, Operation operation) : perThread_(threads) {
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, i, operation] {
        while (!stop_.load()) {
          const auto start = Clock::now();
          bool failed = false;
          try {
            operation();
          } catch (const PayError&) {
            failed = true;
          }
          const auto took = Clock::now() - start;
          std::lock_guard lock(mutex_);
          perThread_[i].latencies.push_back(took);
          if (failed) ++perThread_[i].failures;
        }
      });
    }
  }
  Pollers(const Pollers&) = delete;
  Pollers& operator=(const Pollers&) = delete;
  ~Pollers() { stop(); }

  void stop() {
    stop_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  struct Figures {
    std::size_t count = 0;
    std::size_t failures = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
    std::size_t fewestOfOneThread = 0;
    std::size_t mostOfOneThread = 0;
  };
  // Call after stop().
  [[nodiscard]] Figures figures() const {
    Figures out;
    std::vector<Clock::duration> all;
    out.fewestOfOneThread = SIZE_MAX;
    for (const auto& thread : perThread_) {
      all.insert(all.end(), thread.latencies.begin(), thread.latencies.end());
      out.failures += thread.failures;
      out.fewestOfOneThread = std::min(out.fewestOfOneThread, thread.latencies.size());
      out.mostOfOneThread = std::max(out.mostOfOneThread, thread.latencies.size());
    }
    out.count = all.size();
    if (all.empty()) return out;
    std::sort(all.begin(), all.end());
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    out.p50Ms = ms(all[all.size() / 2]);
    out.p99Ms = ms(all[std::min(all.size() - 1, all.size() * 99 / 100)]);
    out.maxMs = ms(all.back());
    return out;
  }

 private:
  struct PerThread {
    std::vector<Clock::duration> latencies;
    std::size_t failures = 0;
  };
  std::mutex mutex_;
  std::vector<PerThread> perThread_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void readBalance(const PayCity& city) {
  PaySE se;
  benchmark::DoNotOptimize(se.cardBalance(city));
}

// Arg 0: reads alone. Arg 1: beside card-information reads whose server answers at once. Arg 2: the
// same with the server answering 50 ms late.
void BM_BalanceReads(benchmark::State& state) {
  Rig rig;
  const auto mode = state.range(0);
  rig.service->setDelivery(mode == 2 ? queldapay::sim::Delivery::late : queldapay::sim::Delivery::otherThread);
  rig.service->setLateDelay(50ms);
  std::optional<Pollers> infoReader;
  if (mode != 0) infoReader.emplace(1, [] { (void)PaySE().queryCardInfo(PayCity::beijin()); });

  std::vector<Clock::duration> latencies;
  for (auto _ : state) {
    const auto start = Clock::now();
    readBalance(PayCity::beijin());
    latencies.push_back(Clock::now() - start);
  }
  if (infoReader) infoReader->stop();
  std::sort(latencies.begin(), latencies.end());
  state.counters["reads_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["max_ms"] = std::chrono::duration<double, std::milli>(latencies.back()).count();
  if (infoReader) state.counters["info_reads"] = static_cast<double>(infoReader->figures().count);
}
BENCHMARK(BM_BalanceReads)->ArgName("late_server")->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

// The end of a card operation that reports through a callback: whether it succeeded, and when.
class Ending {
 public:
  [[nodiscard]] queldapay::PayErrorCallback callback() const {
    return [state = state_](std::optional<PayError> error) {
      std::lock_guard lock(state->mutex);
      state->at = Clock::now();
      state->ok = !error;
      state->done = true;
      state->cv.notify_all();
    };
  }
  // Waits for the end; true when the operation succeeded.
  bool wait() const {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->done; });
    return state_->ok;
  }
  // Call after wait().
  [[nodiscard]] Clock::time_point at() const {
    std::lock_guard lock(state_->mutex);
    return state_->at;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    Clock::time_point at;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// When a command that starts with `prefix` first reaches the band after arm(). Handlers run in the
// order they were added and this one never answers: add it before any handler that answers the
// command.
class CommandClock {
 public:
  CommandClock(queldapay::sim::SimBand& band, queldapay::Bytes prefix) {
    band.addCommandHandler([state = state_, prefix = std::move(prefix)](
                               queldapay::ByteView command, queldapay::sim::SimBand&) -> std::optional<queldapay::Bytes> {
      if (command.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), command.begin())) {
        std::lock_guard lock(state->mutex);
        if (state->armed) {
          state->armed = false;
          state->at = Clock::now();
          state->cv.notify_all();
        }
      }
      return std::nullopt;
    });
  }

  void arm() {
    std::lock_guard lock(state_->mutex);
    state_->armed = true;
  }
  // When the command came after arm(); nothing if it has not come within `bound`.
  std::optional<Clock::time_point> wait(Clock::duration bound = 10s) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->cv.wait_for(lock, bound, [&] { return !state_->armed; })) return std::nullopt;
    return state_->at;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool armed = false;
    Clock::time_point at;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The median time of `count` reads of `city` with the channel to themselves.
double readAloneMs(const PayCity& city, int count) {
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    readBalance(city);
    ms.push_back(msBetween(start, Clock::now()));
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// SELECT of the issuer security domain, which no read sends: it marks a script's own commands.
constexpr const char* kSelectIsd = "00A4040008A000000151000000";

// Starts one card script of `steps` steps of one command each.
void startScript(queldapay::sim::SimService& service, int steps, const Ending& ending) {
  std::vector<queldapay::sim::SimWalletService::ScriptAnswer> answers;
  for (int i = 0; i < steps; ++i) {
    auto step = std::make_shared<queldapay::sim::SimAPDUStep>();
    step->session = "S";
    step->nextStep = "next";
    auto command = std::make_shared<queldapay::sim::SimAPDUCommand>();
    command->command = kSelectIsd;
    command->checkCode = "9000$";
    step->commands = queldapay::QLServiceWalletAPDUCommands{command};
    answers.push_back({{}, step});
  }
  auto end = std::make_shared<queldapay::sim::SimAPDUStep>();
  end->nextStep = "EOF";
  answers.push_back({{}, end});
  service.queueScriptAnswers(std::move(answers));
  queldapay::PayTamsaCloud().recharge(std::make_shared<queldapay::TamsaOperationParam>("token", PayCity::hefei()),
                                      ending.callback());
}

// One such script; waits for its end.
bool runScript(queldapay::sim::SimService& service, int steps) {
  Ending ending;
  startScript(service, steps, ending);
  return ending.wait();
}

// Args: readers polling beside the script, and their pause between two reads (0: back to back).
// A script owns the channel from its turn to its end: beside readers it first waits for its turn,
// then runs as alone (run_ms_per_step). In arrival order the wait is at most one read of each
// reader, so a script beside back-to-back readers takes at most its time alone plus that many reads:
// x_bound is the script's time over that bound, both alone figures (medians) measured in the same
// benchmark before the readers start. A read that comes meanwhile waits for the rest of the script
// (read_max_ms).
void BM_Script(benchmark::State& state) {
  Rig rig;
  constexpr int kSteps = 100;
  const auto readerCount = static_cast<int>(state.range(0));
  const auto pause = std::chrono::milliseconds(state.range(1));
  CommandClock firstCommand(*rig.band, queldapay::hex::literal(kSelectIsd));
  const double readAlone = readAloneMs(PayCity::hefei(), 20);
  std::vector<double> aloneMs;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    (void)runScript(*rig.service, kSteps);
    aloneMs.push_back(msBetween(start, Clock::now()));
  }
  std::sort(aloneMs.begin(), aloneMs.end());
  const double scriptAlone = aloneMs[1];
  std::optional<Pollers> readers;
  if (readerCount > 0) {
    readers.emplace(readerCount, [pause] {
      readBalance(PayCity::hefei());
      std::this_thread::sleep_for(pause);
    });
  }
  std::size_t failedScripts = 0;
  double totalMs = 0;
  double waitMs = 0;
  double runMs = 0;
  for (auto _ : state) {
    firstCommand.arm();
    Ending ending;
    const auto start = Clock::now();
    startScript(*rig.service, kSteps, ending);
    if (!ending.wait()) ++failedScripts;
    const auto first = firstCommand.wait(0s);
    if (!first) {
      state.SkipWithError("a script sent no command");
      break;
    }
    totalMs += msBetween(start, ending.at());
    waitMs += msBetween(start, *first);
    runMs += msBetween(*first, ending.at());
  }
  if (readers) {
    readers->stop();
    const auto figures = readers->figures();
    state.counters["reads"] = static_cast<double>(figures.count);
    state.counters["failed_reads"] = static_cast<double>(figures.failures);
    state.counters["read_max_ms"] = figures.maxMs;
  }
  const auto scripts = static_cast<double>(state.iterations());
  state.counters["failed_scripts"] = static_cast<double>(failedScripts);
  state.counters["ms_per_step"] = totalMs / (scripts * kSteps);
  state.counters["wait_ms"] = waitMs / scripts;
  state.counters["run_ms_per_step"] = runMs / (scripts * kSteps);
  state.counters["read_alone_ms"] = readAlone;
  state.counters["script_alone_ms"] = scriptAlone;
  state.counters["x_bound"] = totalMs / scripts / (scriptAlone + readerCount * readAlone);
}
BENCHMARK(BM_Script)
    ->ArgNames({"readers", "pause_ms"})
    ->Args({0, 0})
    ->Args({4, 0})
    ->Args({4, 20})
    ->UseRealTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A top-up of the Hefei card (INITIALIZE FOR LOAD, then CREDIT FOR LOAD built by the server from the
// card's answer) whose server answers each step's results `server_ms` late, and a read of the Beijing
// card issued once the first step ran. The load session stays open on the card across the server's
// round trip, and a SELECT of another card ends it: the read has to wait for the rest of the script
// (read_wait_ms against script_rest_ms, both from the read's issue), or the top-up fails. topups_ok and
// reads_ok are the share that succeeded.
void BM_ReadBehindTopUp(benchmark::State& state) {
  Rig rig;
  CommandClock loadStarted(*rig.band, queldapay::hex::literal("8050"));
  (void)queldapay::sim::SimCardContent::attach(*rig.band);
  rig.service->setDelivery(queldapay::sim::Delivery::otherThread);
  rig.service->setDelivery("wallet_APDUWithResult", queldapay::sim::Delivery::late);
  rig.service->setLateDelay(std::chrono::milliseconds(state.range(0)));
  state.counters["read_alone_ms"] = readAloneMs(PayCity::beijin(), 20);

  double readWaitMs = 0;
  double scriptRestMs = 0;
  std::size_t toppedUp = 0;
  std::size_t read = 0;
  for (auto _ : state) {
    loadStarted.arm();
    Ending ending;
    queldapay::PayTamsaCloud().recharge(std::make_shared<queldapay::TamsaOperationParam>("token", PayCity::hefei()),
                                        ending.callback());
    if (!loadStarted.wait()) {
      state.SkipWithError("the top-up never reached INITIALIZE FOR LOAD");
      (void)ending.wait();
      break;
    }
    const auto issued = Clock::now();
    try {
      readBalance(PayCity::beijin());
      ++read;
    } catch (const PayError&) {
    }
    readWaitMs += msBetween(issued, Clock::now());
    if (ending.wait()) ++toppedUp;
    scriptRestMs += msBetween(issued, ending.at());
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["read_wait_ms"] = readWaitMs / runs;
  state.counters["script_rest_ms"] = scriptRestMs / runs;
  state.counters["topups_ok"] = static_cast<double>(toppedUp) / runs;
  state.counters["reads_ok"] = static_cast<double>(read) / runs;
}
BENCHMARK(BM_ReadBehindTopUp)
    ->ArgName("server_ms")
    ->Arg(50)
    ->UseRealTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// Scripts whose server ends them at the first answer: they only open the channel.
void BM_StepLessScriptsBesideReaders(benchmark::State& state) {
  Rig rig;
  Pollers readers(4, [] { readBalance(PayCity::hefei()); });
  for (auto _ : state) (void)runScript(*rig.service, 0);
  readers.stop();
  const auto figures = readers.figures();
  state.counters["reads"] = static_cast<double>(figures.count);
  state.counters["failed_reads"] = static_cast<double>(figures.failures);
}
BENCHMARK(BM_StepLessScriptsBesideReaders)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

// Eight threads read for two seconds: latency percentiles and the spread of reads among threads.
void BM_EightReaders(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    Pollers readers(8, [] { readBalance(PayCity::hefei()); });
    std::this_thread::sleep_for(2s);
    readers.stop();
    const auto figures = readers.figures();
    state.counters["reads"] = static_cast<double>(figures.count);
    state.counters["p50_ms"] = figures.p50Ms;
    state.counters["p99_ms"] = figures.p99Ms;
    state.counters["max_ms"] = figures.maxMs;
    state.counters["thread_min"] = static_cast<double>(figures.fewestOfOneThread);
    state.counters["thread_max"] = static_cast<double>(figures.mostOfOneThread);
  }
}
BENCHMARK(BM_EightReaders)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
