#!/usr/bin/env bash
# Cross-builds the library, the platform stand-in, the tests and sensorctl for 32-bit ARM
# hard-float Linux into build-armhf/ (BUILD_DIR overrides), then prints the stripped sizes of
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

# Google Benchmark is not part of the target build, nor is the simulated picture (on the camera
# its own application streams). Tests are listed when ctest runs (under the emulator), not after
# each link; only the manual page of sensorctl, which the tool prints itself, is made through
# the emulator.
cmake -S "$root" -B "$build" "${generator[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSENSOR_BUILD_BENCH=OFF \
    -DSENSOR_PICTURE=OFF \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
    "$@"
cmake --build "$build" -j"$(nproc)"

# Stripped sizes of libsensordll.so and of every shared library it loads, directly or through
# another one (scripts/size-report.sh, which also tells where the bytes go).
"$root/scripts/size-report.sh" --libraries "$build"
