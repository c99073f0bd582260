#!/usr/bin/env bash
# Cross-builds the library, the platform stand-in, the tests and sensorctl for 32-bit ARM
# hard-float Linux, as the packages are built, into build-armhf/ (BUILD_DIR overrides), then prints the stripped sizes of
# libsensordll.so and of the shared libraries it loads.
#
# Needs Debian's g++-arm-linux-gnueabihf and the armhf packages libtinyxml-dev:armhf,
# libgtest-dev:armhf and libgmock-dev:armhf, and for sensorctl libedit-dev:armhf,
# libcpp-httplib-dev:armhf, libmicrohttpd-dev:armhf and libssl-dev:armhf. Arguments go to the
# cmake configure step.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-armhf}"

generator=()
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi

# Built as the armhf packages are (scripts/package-settings.sh: hardening flags, /usr), so that
# this one build serves the size table, the tests under qemu-arm and the packages
# (BUILD_DIR=build-armhf scripts/package.sh --armhf -DSENSOR_BUILD_TESTS=ON). Google Benchmark
# is not part of the target build, nor is the simulated picture (on the camera its own
# application streams). Tests are listed when ctest runs (under the emulator), not after each
# link; only the manual page of sensorctl, which the tool prints itself, is made through the
# emulator.
# shellcheck source=scripts/package-settings.sh
source "$root/scripts/package-settings.sh" armhf
cmake -S "$root" -B "$build" "${generator[@]}" "${package_settings[@]}" \
    -DSENSOR_BUILD_TESTS=ON \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
    "$@"
cmake --build "$build" -j"$(nproc)"

# Stripped sizes of libsensordll.so and of every shared library it loads, directly or through
# another one (scripts/size-report.sh, which also tells where the bytes go).
"$root/scripts/size-report.sh" --libraries "$build"
