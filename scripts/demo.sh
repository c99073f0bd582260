#!/usr/bin/env bash
# From a fresh clone: installs what is missing, builds, and runs sensorctl on a fresh copy of the
# sample device with a short scenario (set a value, switch a scheme, see what the ISP and the
# video module received, save, see the stored file). Extra arguments are more commands.
# SENSORCTL=sensorctl scripts/demo.sh runs the installed tool instead (nothing is built).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
tool="${SENSORCTL:-}"
if [[ -z "$tool" ]]; then
    "$root/scripts/setup.sh"
    # A configured build folder is only built (it reconfigures itself when it must).
    if [[ ! -f "$build/CMakeCache.txt" ]]; then
        generator=()
        command -v ninja >/dev/null && generator=(-G Ninja)
        cmake -S "$root" -B "$build" "${generator[@]}" >/dev/null
    fi
    cmake --build "$build" -j"$(nproc)" --target sensorctl >/dev/null
    tool="$build/tools/sensorctl/sensorctl"
fi

"$tool" --sleep-scale 0.1 \
    "status" \
    "set 34 60" "calls" \
    "scheme 1" "calls" \
    "set KEY_WDR_MODE 1" "calls" \
    "flush" "files 1 34 2368" \
    "$@"
