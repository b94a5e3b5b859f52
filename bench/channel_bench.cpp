// How the one channel to the band is shared between threads, on the simulated band with 1 ms per
// command: what a user feels is the wait for the channel, not the library's own work. Compare the
// figures of one run with each other (the machine's speed cancels out):
// - BM_BalanceReads: one thread's balance reads alone, beside another thread's card-information
//   reads with a server that answers at once, and with one that answers 50 ms late;
// - BM_Script: a 100-step card script alone and beside four polling readers (back to back, and with
//   20 ms between two reads), with the readers' failures;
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
#include "queldapay/se/pay_transmit.h"
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"
#include "sim/applets/beijin_applet.h"
#include "sim/applets/hefei_applet.h"
#include "sim/sim_band.h"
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

// One card script of `steps` steps of one command each; waits for its end.
bool runScript(queldapay::sim::SimService& service, int steps) {
  std::vector<queldapay::sim::SimWalletService::ScriptAnswer> answers;
  for (int i = 0; i < steps; ++i) {
    auto step = std::make_shared<queldapay::sim::SimAPDUStep>();
    step->session = "S";
    step->nextStep = "next";
    auto command = std::make_shared<queldapay::sim::SimAPDUCommand>();
    command->command = "00A4040008A000000151000000";  // SELECT of the issuer security domain
    command->checkCode = "9000$";
    step->commands = queldapay::QLServiceWalletAPDUCommands{command};
    answers.push_back({{}, step});
  }
  auto end = std::make_shared<queldapay::sim::SimAPDUStep>();
  end->nextStep = "EOF";
  answers.push_back({{}, end});
  service.queueScriptAnswers(std::move(answers));

  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
  };
  auto done = std::make_shared<Done>();
  queldapay::PayTamsaCloud().recharge(std::make_shared<queldapay::TamsaOperationParam>("token", PayCity::hefei()),
                                      [done](std::optional<PayError> error) {
                                        std::lock_guard lock(done->mutex);
                                        done->done = true;
                                        done->ok = !error;
                                        done->cv.notify_all();
                                      });
  std::unique_lock lock(done->mutex);
  done->cv.wait(lock, [&] { return done->done; });
  return done->ok;
}

// Args: readers polling beside the script, and their pause between two reads (0: back to back, the
// worst case, in which a step waits for one read of every reader).
void BM_Script(benchmark::State& state) {
  Rig rig;
  constexpr int kSteps = 100;
  const auto pause = std::chrono::milliseconds(state.range(1));
  std::optional<Pollers> readers;
  if (state.range(0) > 0) {
    readers.emplace(static_cast<int>(state.range(0)), [pause] {
      readBalance(PayCity::hefei());
      std::this_thread::sleep_for(pause);
    });
  }
  std::size_t failedScripts = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    if (!runScript(*rig.service, kSteps)) ++failedScripts;
  }
  const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (readers) {
    readers->stop();
    const auto figures = readers->figures();
    state.counters["reads"] = static_cast<double>(figures.count);
    state.counters["failed_reads"] = static_cast<double>(figures.failures);
  }
  state.counters["failed_scripts"] = static_cast<double>(failedScripts);
  state.counters["ms_per_step"] = elapsed / static_cast<double>(state.iterations() * kSteps);
}
BENCHMARK(BM_Script)
    ->ArgNames({"readers", "pause_ms"})
    ->Args({0, 0})
    ->Args({4, 0})
    ->Args({4, 20})
    ->UseRealTime()
    ->Iterations(3)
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
