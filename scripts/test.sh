#!/usr/bin/env bash
# Configures, builds and runs the whole test suite.
#
#   scripts/test.sh                 build/ with the default settings
#   BUILD_DIR=build-asan scripts/test.sh -DSENSOR_SANITIZE=address,undefined
#
# Arguments go to the cmake configure step; CTEST_ARGS (optional) to ctest, e.g. -R Scheduler.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="$(nproc)"

generator=()
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi

cmake -S "$root" -B "$build" "${generator[@]}" "$@"
cmake --build "$build" -j"$jobs"
# shellcheck disable=SC2086  # CTEST_ARGS is a list of words
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" ${CTEST_ARGS:-}
