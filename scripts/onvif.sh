#!/usr/bin/env bash
# The ONVIF client tests: sensorctl serve driven by the npm package `onvif` on 127.0.0.1.
# Builds sensorctl in build/ (BUILD_DIR overrides) when SENSORCTL names no program, installs the
# pinned npm packages of tests/onvif/ with `npm ci` when they are missing or older than the
# lock file, and runs the tests with Node's test runner. Without Node and npm it exits with 77,
# which CTest reports as skipped.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
export SENSORCTL="${SENSORCTL:-$build/tools/sensorctl/sensorctl}"

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "node and npm are not installed: the ONVIF client tests are skipped"
    exit 77
fi
if [[ ! -x "$SENSORCTL" ]]; then
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
    cmake --build "$build" --target sensorctl -j"$(nproc)"
fi
cd "$root/tests/onvif"
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
    npm ci --no-audit --no-fund
fi
exec node --test
