// The status check every card reply goes through, at reply sizes from a short status word to a
// whole file read, with the patterns the library and its card-issuing server use. A failing reply is
// the case that matters: a backtracking search tries every split of the text before it gives up.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "queldapay/city/pay_city_base.h"
#include "queldapay/extension/codecs.h"

namespace {

using queldapay::Bytes;

// Random data of `size` bytes in all, the last two being the status word.
Bytes reply(std::size_t size, bool passing) {
  std::mt19937 random(static_cast<std::uint32_t>(size));
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  if (size >= 3) out[0] = 0x11;  // a non-zero data byte, which the record pattern asks for
  out[size - 2] = passing ? 0x90 : 0x6A;
  out[size - 1] = passing ? 0x00 : 0x82;
  return out;
}

void checkReply(benchmark::State& state, const std::string& pattern, bool passing) {
  const auto data = reply(static_cast<std::size_t>(state.range(0)), passing);
  if (queldapay::validateRegex(data, pattern) != passing) {
    state.SkipWithError("the check gives the wrong answer");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(queldapay::validateRegex(data, pattern));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_StatusCheck_Pass(benchmark::State& state) { checkReply(state, queldapay::successRegex(), true); }
void BM_StatusCheck_Fail(benchmark::State& state) { checkReply(state, queldapay::successRegex(), false); }
void BM_RecordCheck_Pass(benchmark::State& state) { checkReply(state, queldapay::dealSuccessRegex(), true); }
void BM_RecordCheck_Fail(benchmark::State& state) { checkReply(state, queldapay::dealSuccessRegex(), false); }
// What the simulated card-issuing server sends with its script steps.
void BM_ServerStatusCheck_Pass(benchmark::State& state) { checkReply(state, "9000$", true); }
void BM_ServerStatusCheck_Fail(benchmark::State& state) { checkReply(state, "9000$", false); }
void BM_ServerListingCheck_Pass(benchmark::State& state) { checkReply(state, "(9000|6a88)$", true); }
void BM_ServerListingCheck_Fail(benchmark::State& state) { checkReply(state, "(9000|6a88)$", false); }

void replySizes(benchmark::internal::Benchmark* b) { b->RangeMultiplier(2)->Range(16, 4096)->Complexity(); }

BENCHMARK(BM_StatusCheck_Pass)->Apply(replySizes);
BENCHMARK(BM_StatusCheck_Fail)->Apply(replySizes);
BENCHMARK(BM_RecordCheck_Pass)->Apply(replySizes);
BENCHMARK(BM_RecordCheck_Fail)->Apply(replySizes);
BENCHMARK(BM_ServerStatusCheck_Pass)->Apply(replySizes);
BENCHMARK(BM_ServerStatusCheck_Fail)->Apply(replySizes);
BENCHMARK(BM_ServerListingCheck_Pass)->Apply(replySizes);
BENCHMARK(BM_ServerListingCheck_Fail)->Apply(replySizes);

}  // namespace
