#!/usr/bin/env bash
# Builds every benchmark program of bench/ in a Release build, runs each, and prints one summary
# line per figure, the figure first:
#
#   scripts/bench.sh                                 build-bench/, default benchmark settings
#   BENCH_ARGS=--benchmark_repetitions=5 scripts/bench.sh
#
# BUILD_DIR (optional) chooses the build folder; BENCH_ARGS (optional) goes to every program;
# JOBS (optional) the build's parallel jobs (default: every processor); BENCH_PROGRAMS
# (optional, names separated by spaces) runs only those programs.
# The programs' device copies live in BENCH_TMPDIR (default /dev/shm, a tmpfs on Linux, when
# it is writable), so that flushes to the medium do not weigh in the figures.
# Each program's full report is kept in $BUILD_DIR/bench-output/<program>.txt and .csv.
set -euo pipefail
export LC_ALL=C  # figures with a decimal point

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
jobs="${JOBS:-$(nproc)}"
output="$build/bench-output"
tmp="${BENCH_TMPDIR:-/dev/shm}"
if [[ -d "$tmp" && -w "$tmp" ]]; then export TMPDIR="$tmp"; fi

generator=()
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi

programs=()
for src in "$root"/bench/bench_*.cpp; do
    name="$(basename "$src" .cpp)"
    # BENCH_PROGRAMS="bench_switch bench_style" runs only those.
    [[ -n "${BENCH_PROGRAMS:-}" && " $BENCH_PROGRAMS " != *" $name "* ]] && continue
    [[ -e "$src" ]] && programs+=("$name")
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

# What each figure shows, by program and name; one not listed here is described by the text its
# program prints after it. The floors: "mandatory" is the least work the described behaviour
# requires (the ISP calls plus the sign-file check at every trace point); "bare" leaves the
# sign-file checks out (the ISP calls alone; for a trace point, the level gate alone).
describe() {
    case "$1:$2" in
        bench_switch:switch/mandatory)
            echo "scheme switch / MANDATORY floor: its ISP calls + a bare access() per trace point, timed in turn" ;;
        bench_switch:switch/mandatory-apart)
            echo "scheme switch / MANDATORY floor, each timed on its own (drifts with the machine)" ;;
        bench_switch:switch/bare) echo "scheme switch / BARE floor: its ISP calls alone" ;;
        bench_switch:same/mandatory)
            echo "switch in which nothing differs / MANDATORY floor: a bare access() per trace point, timed in turn" ;;
        bench_switch:same/mandatory-apart)
            echo "switch in which nothing differs / MANDATORY floor, each timed on its own" ;;
        bench_switch:switch) echo "whole switch, time ~ keys^k over sets of 18 to 147 keys" ;;
        bench_switch:lookups)
            echo "cache and map lookups of a switch, time ~ keys^k over sets of 18 to 147 keys" ;;
        bench_style:style/tinyxml)
            echo "getUIStyleFile / BARE floor: one TinyXML parse + print of the same style" ;;
        bench_style:style/mandatory)
            echo "getUIStyleFile / MANDATORY floor: that parse + print + a bare access() per trace point" ;;
        bench_style:style_first/tinyxml)
            echo "first getUIStyleFile (keeps the style's print) / one TinyXML parse + print" ;;
        bench_style:style_peak) echo "peak heap during one getUIStyleFile (not the first)" ;;
        bench_style:style_first_peak)
            echo "peak heap during the first getUIStyleFile, which keeps the style's print" ;;
        bench_style:style_kept) echo "heap the first getUIStyleFile keeps: the style's print and places" ;;
        bench_trace:trace/mandatory)
            echo "trace point, no sign file / MANDATORY floor: bare access() of the sign file, timed in turn" ;;
        bench_trace:trace/mandatory-apart)
            echo "trace point, no sign file / MANDATORY floor, each timed on its own" ;;
        bench_trace:trace/bare)
            echo "trace point, no sign file / BARE floor: the level gate alone" ;;
        bench_trace:trace_sign/mandatory)
            echo "trace point, sign file at level 1 / MANDATORY floor: access + fopen + 2 getline + fclose, timed in turn" ;;
        bench_trace:trace_sign/mandatory-apart)
            echo "trace point, sign file at level 1 / MANDATORY floor, each timed on its own" ;;
        bench_init:first/second) echo "init first start / init second start" ;;
        bench_init:second/floor)
            echo "init second start / BARE floor: its file reads + one parse + print of the merged style" ;;
        bench_init:second/mandatory)
            echo "init second start / MANDATORY floor: that + a bare access() per trace point" ;;
        bench_init:held) echo "heap held by an initialised channel" ;;
        bench_init:init_peak) echo "peak heap during init" ;;
        bench_init:parse_peak) echo "peak heap of one TinyXML parse of the merged style" ;;
        bench_init:init_peak/style) echo "peak heap during init / merged style size" ;;
        *) echo "$3" ;;
    esac
}

# The lines a program prints after its console report (colour escapes dropped first):
#   "ratio <name>: <x> (<what>)"             -> "<x>x  <description> (<program>)"
#   "exponent <name>: <x> (<what>)"          -> "exponent <x>  <description> (<program>)"
#   "figure <name>: <value> <unit> (<what>)" -> "<value> <unit>  <description> (<program>)"
# (A ratio's or exponent's unit field holds "-": read would merge an empty field with the next.)
summarise_lines() {
    local program="$1" file="$2" kind name value unit what
    while IFS=$'\t' read -r kind name value unit what; do
        case "$kind" in
            ratio) printf '%.2fx  %s (%s)\n' "$value" "$(describe "$program" "$name" "$what")" \
                "$program" ;;
            exponent) printf 'exponent %.2f  %s (%s)\n' "$value" \
                "$(describe "$program" "$name" "$what")" "$program" ;;
            figure) printf '%s %s  %s (%s)\n' "$value" "$unit" \
                "$(describe "$program" "$name" "$what")" "$program" ;;
        esac
    done < <(sed -E 's/\x1b\[[0-9;]*m//g' "$file" | sed -n -E \
        -e 's/^(ratio|exponent) ([^:]+): ([0-9.eE+-]+) *\(?([^)]*)\)?$/\1\t\2\t\3\t-\t\4/p' \
        -e 's/^(figure) ([^:]+): ([0-9.eE+-]+) ([^ ]+) *\(?([^)]*)\)?$/\1\t\2\t\3\t\4\t\5/p')
}

# The init times from the table of bench_init's CSV report (the median row when there are
# repetitions): a first and a second start.
summarise_init() {
    tr -d '"' <"$1" | awk -F, '
        $1 == "name" { for (i = 1; i <= NF; ++i) col[$i] = i; next }
        $1 ~ /^BM_Init(First|Second)Start(_median)?$/ {
            base = $1; sub(/_median$/, "", base)
            if (base in seen && $1 !~ /_median$/) next
            seen[base] = 1
            time[base] = $col["real_time"]
            unit[base] = $col["time_unit"]
        }
        END {
            if ("BM_InitFirstStart" in time)
                printf "%.2f %s  init, first start: empty parameter folder, every file written" \
                    " (bench_init)\n", time["BM_InitFirstStart"], unit["BM_InitFirstStart"]
            if ("BM_InitSecondStart" in time)
                printf "%.2f %s  init, second start: every file stored (bench_init)\n",
                    time["BM_InitSecondStart"], unit["BM_InitSecondStart"]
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
    lines="$(summarise_lines "$program" "$log")"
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
