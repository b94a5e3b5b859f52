// Costs of the per-reply work: hex, pattern search, dates.
#include <benchmark/benchmark.h>

#include "queldapay/extension/codecs.h"
#include "queldapay/extension/date_codec.h"
#include "queldapay/platform/hex.h"

namespace {

using queldapay::Bytes;

// Builds 25 bytes, 23 of data and then the status word 90 00, so the pattern in
// BM_ValidateRegexStatusWord finds its match at the very end.
Bytes sampleReply() {
  Bytes reply(23, 0x11);
  reply.push_back(0x90);
  reply.push_back(0x00);
  return reply;
}

void BM_HexEncode(benchmark::State& state) {
  const auto reply = sampleReply();
  // DoNotOptimize keeps the result alive; without it the compiler could drop the call and time an
  // empty loop.
  for (auto _ : state) benchmark::DoNotOptimize(queldapay::hex::encode(reply));
}
BENCHMARK(BM_HexEncode);

void BM_HexDecode(benchmark::State& state) {
  // Encoded once, ahead of the loop, so that only decoding is timed.
  const auto text = queldapay::hex::encode(sampleReply());
  for (auto _ : state) benchmark::DoNotOptimize(queldapay::hex::decode(text));
}
BENCHMARK(BM_HexDecode);

void BM_ValidateRegexStatusWord(benchmark::State& state) {
  const auto reply = sampleReply();
  for (auto _ : state) benchmark::DoNotOptimize(queldapay::validateRegex(reply, ".*9000$"));
}
BENCHMARK(BM_ValidateRegexStatusWord);

void BM_BytesToPayDate(benchmark::State& state) {
  // Two decimal digits per byte, century first: 2019-07-15.
  const Bytes date{0x20, 0x19, 0x07, 0x15};
  for (auto _ : state) benchmark::DoNotOptimize(queldapay::bytesToPayDate(date));
}
BENCHMARK(BM_BytesToPayDate);

// The "never expires" date that real card files carry, far from the clock's own epoch.
void BM_BytesToPayDateLastDay(benchmark::State& state) {
  // 9999-12-31, the latest date this four-byte form can hold.
  const Bytes date{0x99, 0x99, 0x12, 0x31};
  for (auto _ : state) benchmark::DoNotOptimize(queldapay::bytesToPayDate(date));
}
BENCHMARK(BM_BytesToPayDateLastDay);

void BM_ThreeBytesToPayDate(benchmark::State& state) {
  // The digits of BM_BytesToPayDate without the leading century byte 0x20.
  const Bytes date{0x19, 0x07, 0x15};
  for (auto _ : state) benchmark::DoNotOptimize(queldapay::threeBytesToPayDate(date));
}
BENCHMARK(BM_ThreeBytesToPayDate);

}  // namespace
