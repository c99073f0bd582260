#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and runs each for a bounded
# time (FUZZ_SECONDS, default 30). Inputs that found a fault stay in fuzz/corpus/<target>/ as
# regression cases and are replayed first. Fails on any finding. Per-input leak detection stays
# on (the simulated ISP's call log is bounded).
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

# Seeds of the XML targets, built to nest deeply: just within and just beyond the nesting limit,
# and behind filler that a plain count of "/>" and "</" would take for end tags.
xml_seeds() {
  local dir=$1 n f i=0
  mkdir -p "$dir"
  for f in '<a>' '<a>/>' '<a><!--</-->' '<a x="/>">' "<a x='</'>" '<a><![CDATA[</]]>' '<a>&#65;'; do
    for n in 999 1001 1500; do
      i=$((i + 1))
      { printf '<style>'; for ((k = 0; k < n; k++)); do printf '%s' "$f"; done
        for ((k = 0; k < n; k++)); do printf '</a>'; done; printf '</style>'; } >"$dir/deep-$i"
    done
  done
  local style=examples/device/hd1/moduleConfig/sensorConfig
  cat "$style/style/Style.xml" >"$dir/sample-style"
  { cat "$style/style/Style.xml"; printf '\0'; cat "$style/styleDiversity/StyleDiversity.xml"; } \
    >"$dir/sample-merge"
  { cat "$style/style/Style.xml"; printf '\0'; cat "$dir/deep-5"; } >"$dir/sample-deep-diversity"
}

# Per-target options: the XML targets take inputs up to 1 MiB with the XML dictionary and the
# deep seeds; the parameter targets the dictionary of keys and punctuation; the ONVIF target the
# dictionary of SOAP and imaging element names.
options() {
  case $1 in
    fuzz_style_merge | fuzz_dna_style | fuzz_xml_nesting)
      echo "-max_len=1048576 -dict=fuzz/xml.dict" ;;
    fuzz_parameters | fuzz_param_text) echo "-max_len=4096 -dict=fuzz/parameters.dict" ;;
    fuzz_onvif) echo "-max_len=16384 -dict=fuzz/onvif.dict" ;;
    *) echo "-max_len=4096" ;;
  esac
}

# One target: its run, then its summary (or the finding) into LOG; exit status 1 on a finding.
run_target() {
  local target=$1 log=$2 name corpus work seeds=()
  name=$(basename "$target")
  corpus=fuzz/corpus/$name
  # Not under /tmp: a target that puts the device at its paths has the device's /tmp there.
  work=$(mktemp -d "$(cd "$build" && pwd)/work.XXXXXX")
  mkdir -p "$corpus" "$work/new"
  case $name in
    fuzz_style_merge | fuzz_dna_style | fuzz_xml_nesting) xml_seeds "$work/seeds"; seeds=("$work/seeds") ;;
  esac
  local rc=0
  {
    echo "== $name: ${seconds}s"
    if ! "$target" -max_total_time="$seconds" $(options "$name") -timeout=20 -rss_limit_mb=2048 \
        -close_fd_mask=1 -artifact_prefix="$corpus/" -print_final_stats=1 \
        "$work/new" "$corpus" "${seeds[@]}" >"$work/run.log" 2>&1; then
      echo "$name: FINDING (input kept in $corpus/)"; tail -n 40 "$work/run.log"; rc=1
    else
      grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' "$work/run.log" || tail -n 1 "$work/run.log"
    fi
  } >"$log"
  rm -rf "$work"
  return $rc
}

# Each target is one process on one core: as many run at once as there are cores, and their
# reports are printed in target order.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
targets=("$build"/fuzz/fuzz_*)
pids=()
for i in "${!targets[@]}"; do
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
  run_target "${targets[$i]}" "$logs/$i" &
  pids[$i]=$!
done
status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$logs/$i"
done
exit $status
