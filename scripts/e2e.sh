#!/usr/bin/env bash
# End-to-end tests of the sensorctl web console in headless chromium (Debian's package, found
# on PATH or named by CHROMIUM; Playwright downloads no browser). Builds sensorctl in build/
# (BUILD_DIR overrides) when it is missing, installs the pinned npm packages of tests/e2e/ with
# `npm ci`, and runs the tests. Screenshots and results go to $BUILD_DIR/e2e/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
export SENSORCTL="${SENSORCTL:-$build/tools/sensorctl/sensorctl}"
export E2E_OUT="${E2E_OUT:-$build/e2e}"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1

if [[ ! -x "$SENSORCTL" ]]; then
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
    cmake --build "$build" --target sensorctl -j"$(nproc)"
fi
cd "$root/tests/e2e"
npm ci --no-audit --no-fund
npx playwright test "$@"
echo "screenshots: $E2E_OUT/console-desktop.png $E2E_OUT/console-360.png"
