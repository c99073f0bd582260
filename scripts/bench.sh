#!/usr/bin/env bash
# Builds every benchmark program of bench/ in a Release build, runs each, and prints one summary
# line per figure, the figure first:
#
#   scripts/bench.sh                                 build-bench/, default benchmark settings
#   BENCH_ARGS=--benchmark_repetitions=5 scripts/bench.sh
#
# BUILD_DIR (optional) chooses the build folder; BENCH_ARGS (optional) goes to every program.
# Each program's full report is kept in $BUILD_DIR/bench-output/<program>.txt and .csv.
set -euo pipefail
export LC_ALL=C  # figures with a decimal point

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
jobs="$(nproc)"
output="$build/bench-output"

generator=()
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi

programs=()
for src in "$root"/bench/bench_*.cpp; do
    [[ -e "$src" ]] && programs+=("$(basename "$src" .cpp)")
done
if [[ ${#programs[@]} -eq 0 ]]; then
    echo "bench.sh: no benchmark program in $root/bench" >&2
    exit 1
fi

echo "configuring and building ${programs[*]} in $build" >&2
mkdir -p "$output"
# The benchmarks use the test fixtures, so the test support library is built as well; the
# install rules are not needed.
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DSENSOR_BUILD_TESTS=ON -DSENSOR_BUILD_BENCH=ON -DSENSOR_INSTALL=OFF \
    >"$output/configure.log" 2>&1 || { cat "$output/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$jobs" --target "${programs[@]}" >"$output/build.log" 2>&1 ||
    { tail -n 50 "$output/build.log" >&2; exit 1; }

# What each ratio compares, by program and ratio name; a ratio not listed here is described
# by the text its program prints after the figure.
describe() {
    case "$1:$2" in
        bench_switch:switch/bare) echo "scheme switch / bare ISP calls + sign checks" ;;
        bench_style:style/tinyxml)
            echo "getUIStyleFile / TinyXML parse + print of the same style" ;;
        bench_trace:trace/exists)
            echo "trace point, no sign file / bare sign-file existence check" ;;
        bench_trace:trace/sign_read)
            echo "trace point, sign file at level 1 / bare exists + open + 2 line reads + close" ;;
        bench_init:first/second) echo "init first start / init second start" ;;
        *) echo "$3" ;;
    esac
}

# "ratio <name>: <x> (<what>)" -> "<x>x  <description> (<program>)"; colour escapes of the
# console report are dropped first.
summarise_ratios() {
    local program="$1" file="$2" name value what
    while IFS=$'\t' read -r name value what; do
        printf '%.2fx  %s (%s)\n' "$value" "$(describe "$program" "$name" "$what")" "$program"
    done < <(sed -E 's/\x1b\[[0-9;]*m//g' "$file" |
        sed -n -E 's/^ratio ([^:]+): ([0-9.eE+-]+) *\(?([^)]*)\)?$/\1\t\2\t\3/p')
}

# The init figures from the table of bench_init's CSV report (the median row when there are
# repetitions): the time of a first and of a second start, and the heap an initialised channel
# holds.
summarise_init() {
    tr -d '"' <"$1" | awk -F, '
        $1 == "name" { for (i = 1; i <= NF; ++i) col[$i] = i; next }
        $1 ~ /^BM_Init(First|Second)Start(_median)?$/ {
            base = $1; sub(/_median$/, "", base)
            if (base in seen && $1 !~ /_median$/) next
            seen[base] = 1
            time[base] = $col["real_time"]
            unit[base] = $col["time_unit"]
            heap[base] = $col["heap_bytes"]
        }
        END {
            if ("BM_InitFirstStart" in time)
                printf "%.2f %s  init, first start: empty parameter folder, every file written" \
                    " (bench_init)\n", time["BM_InitFirstStart"], unit["BM_InitFirstStart"]
            if ("BM_InitSecondStart" in time)
                printf "%.2f %s  init, second start: every file stored (bench_init)\n",
                    time["BM_InitSecondStart"], unit["BM_InitSecondStart"]
            if (heap["BM_InitSecondStart"] != "")
                printf "%.1f KiB  heap held by an initialised channel (bench_init)\n",
                    heap["BM_InitSecondStart"] / 1024
        }'
}

summary=()
failed=0
for program in "${programs[@]}"; do
    log="$output/$program.txt"
    echo "running $program" >&2
    # shellcheck disable=SC2086  # BENCH_ARGS is a list of words
    if ! (cd "$build" && "$build/bench/$program" --benchmark_out="$output/$program.csv" \
        --benchmark_out_format=csv ${BENCH_ARGS:-}) >"$log" 2>&1; then
        summary+=("FAILED  $program (see $log)")
        failed=1
        continue
    fi
    # A benchmark that found the system reporting (or anything else wrong) voids its figures.
    if grep -q 'ERROR OCCURRED' "$log"; then
        summary+=("ERROR  $program: $(grep -m1 -o "ERROR OCCURRED: .*" "$log") (see $log)")
        failed=1
    fi
    lines="$(summarise_ratios "$program" "$log")"
    if [[ "$program" == bench_init ]]; then
        lines="$(summarise_init "$output/$program.csv")${lines:+$'\n'}$lines"
    fi
    if [[ -z "$lines" ]]; then
        summary+=("NO FIGURE  $program (see $log)")
        failed=1
        continue
    fi
    while IFS= read -r line; do summary+=("$line"); done <<<"$lines"
done

echo
printf '%s\n' "${summary[@]}"
exit "$failed"
