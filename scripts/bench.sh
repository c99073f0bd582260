#!/usr/bin/env bash
# Builds every benchmark program of bench/ in a Release build, runs each, and prints one summary
# line per figure, the figure first:
#
#   scripts/bench.sh                                 build-bench/, default benchmark settings
#   BENCH_ARGS=--benchmark_repetitions=5 scripts/bench.sh
#
# BUILD_DIR (optional) chooses the build folder; BENCH_ARGS (optional) goes to every program.
# Each program's full report is kept in $BUILD_DIR/bench-output/<program>.txt.
set -euo pipefail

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
# The benchmarks use the test fixtures, so the test support library is built as well.
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DSENSOR_BUILD_TESTS=ON -DSENSOR_BUILD_BENCH=ON >"$output/configure.log" 2>&1 ||
    { cat "$output/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$jobs" --target "${programs[@]}" >"$output/build.log" 2>&1 ||
    { tail -n 50 "$output/build.log" >&2; exit 1; }

# What each ratio compares, by program and ratio name; a ratio not listed here is described
# by the text its program prints after the figure.
describe() {
    case "$1:$2" in
        bench_switch:switch/bare) echo "scheme switch / bare ISP calls + sign checks" ;;
        bench_style:style/tinyxml) echo "getUIStyleFile / TinyXML parse + print of the same style" ;;
        bench_trace:trace/exists) echo "trace point, no sign file / bare sign-file existence check" ;;
        bench_trace:trace/sign_read)
            echo "trace point, sign file at level 1 / bare exists + open + 2 line reads + close" ;;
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

summary=()
failed=0
for program in "${programs[@]}"; do
    log="$output/$program.txt"
    echo "running $program" >&2
    # shellcheck disable=SC2086  # BENCH_ARGS is a list of words
    if ! (cd "$build" && "$build/bench/$program" ${BENCH_ARGS:-}) >"$log" 2>&1; then
        summary+=("FAILED  $program (see $log)")
        failed=1
        continue
    fi
    lines="$(summarise_ratios "$program" "$log")"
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
