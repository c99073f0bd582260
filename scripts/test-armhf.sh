#!/usr/bin/env bash
# Runs the armhf test suite of build-armhf/ (BUILD_DIR overrides) under qemu-arm. Run
# scripts/cross-build.sh first.
#
# ctest starts each test program through the emulator of cmake/armhf-toolchain.cmake; the
# sensorctl scenario tests start the tool through the same emulator.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-armhf}"

# shellcheck disable=SC2086  # CTEST_ARGS is a list of words
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" ${CTEST_ARGS:-}
