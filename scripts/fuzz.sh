#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and runs each for a bounded
# time (FUZZ_SECONDS, default 30). Inputs that found a fault stay in fuzz/corpus/<target>/ as
# regression cases and are replayed first. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
build=${FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSENSOR_SANITIZE=address,undefined -DSENSOR_BUILD_FUZZ=ON -DSENSOR_BUILD_TESTS=OFF \
  -DSENSOR_BUILD_TOOLS=OFF -DSENSOR_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for target in "$build"/fuzz/fuzz_*; do
  name=$(basename "$target")
  corpus=fuzz/corpus/$name
  work=$(mktemp -d)
  mkdir -p "$corpus"
  echo "== $name: ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$corpus/" -print_final_stats=0 "$work" "$corpus" >"$work.log" 2>&1; then
    echo "$name: FINDING (input kept in $corpus/)"; tail -n 40 "$work.log"; status=1
  else
    tail -n 1 "$work.log"
  fi
  rm -rf "$work" "$work.log"
done
exit $status
