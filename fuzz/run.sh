#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while, one after the other, each from its committed
# seeds. Any finding (crash, sanitizer report, broken promise, hang, leak, memory blow-up) stops the
# run with a failure and leaves the input that caused it under <build>/artifacts/.
#
#   fuzz/run.sh [seconds per target] [build dir]     (defaults: 20, build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
build=${2:-build/fuzz}
targets=(fuzz_codecs fuzz_regex fuzz_card_replies fuzz_server_replies)

mkdir -p "$build/artifacts"
status=0
for target in "${targets[@]}"; do
  # New inputs go to the build's own corpus; the committed seeds are only read.
  mkdir -p "$build/corpus/$target"
  echo "== $target: ${seconds}s"
  # A single input may take at most 10 s (the targets bound their own waits far below that); each
  # search of the regex target is held to a second by the target itself.
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$build/corpus/$target" "fuzz/corpus/$target" \
      >"$build/$target.log" 2>&1; then
    echo "!! $target found a fault; its report:"
    grep -v -E '^#[0-9]+\s+(NEW|REDUCE|pulse)' "$build/$target.log" | tail -60
    status=1
    continue
  fi
  grep -E '^(stat::number_of_executed_units|Done)' "$build/$target.log" | tail -2
done
exit $status
