#!/usr/bin/env bash
# Runs the armhf test suite of build-armhf/ (BUILD_DIR overrides) under qemu-arm. Run
# scripts/cross-build.sh first.
#
# ctest starts each test program through the emulator of cmake/armhf-toolchain.cmake. Some
# tests start sensorctl themselves, through the shell; for those the kernel must hand ARM
# programs to qemu-arm (binfmt_misc). When it does not and we are root, the handler of Debian's
# qemu-user-binfmt package is registered here.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-armhf}"
binfmt=/proc/sys/fs/binfmt_misc
handler=/usr/lib/binfmt.d/qemu-arm.conf

if [[ ! -e "$binfmt/qemu-arm" ]]; then
    if [[ $EUID -eq 0 && -f "$handler" ]]; then
        [[ -e "$binfmt/register" ]] || mount -t binfmt_misc binfmt_misc "$binfmt"
        echo "registering the qemu-arm handler for ARM programs (binfmt_misc)"
        cat "$handler" >"$binfmt/register"
    else
        echo "warning: ARM programs are not handed to qemu-arm (install qemu-user-binfmt);" \
            "tests that start sensorctl will fail" >&2
    fi
fi

# shellcheck disable=SC2086  # CTEST_ARGS is a list of words
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" ${CTEST_ARGS:-}
