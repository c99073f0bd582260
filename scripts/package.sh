#!/usr/bin/env bash
# Builds the Debian packages (libsensordll, libsensorplatform-standin, libsensordll-dev,
# sensorctl) with CPack and runs lintian on each; any lintian warning or error fails the run.
#
#   scripts/package.sh            amd64 (the build machine's architecture) in build-deb/
#   scripts/package.sh --armhf    armhf from the cross-build in build-deb-armhf/
#   scripts/package.sh --armhf -DSENSOR_BUILD_TESTS=ON -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
#                                 the same with the test suite, which scripts/test-armhf.sh
#                                 then runs (BUILD_DIR=build-deb-armhf): CI's one full armhf
#                                 build, for the packages and the tests under qemu-arm
#
# BUILD_DIR overrides the build folder; further arguments go to the cmake configure step.
# The packages end up in <build folder>/packages/. Installs what is missing first
# (scripts/setup.sh): the packaging tools, for armhf the cross toolchain and the armhf
# libraries (the man page is made by running the armhf sensorctl under qemu-arm).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# dpkg-shlibdeps (dpkg-dev), file (CPack's scan for programs), lintian.
tools=(dpkg-dev file lintian)
cross=()
build="${BUILD_DIR:-$root/build-deb}"
if [[ "${1:-}" == --armhf ]]; then
    shift
    # GNUInstallDirs picks the multiarch library folder for native builds only.
    cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf-toolchain.cmake"
        -DCMAKE_INSTALL_LIBDIR=lib/arm-linux-gnueabihf -DSENSOR_PICTURE=OFF)
    build="${BUILD_DIR:-$root/build-deb-armhf}"
    # dpkg-shlibdeps looks for the libraries of the target architecture (the armhf multiarch
    # packages libc6:armhf, libstdc++6:armhf, libtinyxml2.6.2v5:armhf) and reads them with the
    # cross objdump.
    export DEB_HOST_ARCH=armhf
    tools+=(g++-arm-linux-gnueabihf qemu-user libtinyxml-dev:armhf libedit-dev:armhf
        libc6:armhf libstdc++6:armhf libgcc-s1:armhf libtinyxml2.6.2v5:armhf)
fi
"$root/scripts/setup.sh" "${tools[@]}" >/dev/null

generator=()
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
# Debian's hardening flags for the target (stack protector, fortified C library calls, full
# RELRO with immediate binding).
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
# Installed into the system's folders, so no RPATH; no tests (unless asked for, the arguments
# coming last) or benchmarks.
cmake -S "$root" -B "$build" "${generator[@]}" "${cross[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
    -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_SKIP_INSTALL_RPATH=ON \
    -DSENSOR_BUILD_TESTS=OFF \
    -DSENSOR_BUILD_BENCH=OFF \
    -DSENSOR_INSTALL=ON \
    "$@"
cmake --build "$build" -j"$(nproc)"

rm -rf "$build/packages"
(cd "$build" && cpack -G DEB -B "$build/packages")
rm -rf "$build/packages/_CPack_Packages"

# What this CPack cannot write. It gives every package with a library under /usr/lib maintainer
# scripts that run ldconfig; dpkg's ldconfig trigger (packaging/triggers) does that work, so the
# scripts go. The library packages are Multi-Arch: same, so that the amd64 and armhf ones
# install side by side (their shared files, under /usr/share, are the same on both).
for deb in "$build/packages"/*.deb; do
    unpacked="$build/packages/unpacked"
    rm -rf "$unpacked"
    dpkg-deb -R "$deb" "$unpacked"
    rm -f "$unpacked/DEBIAN/postinst" "$unpacked/DEBIAN/postrm"
    case "$(dpkg-deb -f "$deb" Package)" in
    libsensordll | libsensorplatform-standin)
        sed -i '/^Architecture:/a Multi-Arch: same' "$unpacked/DEBIAN/control"
        ;;
    esac
    dpkg-deb --root-owner-group -Zxz -b "$unpacked" "$deb" >/dev/null
    rm -rf "$unpacked"
done

status=0
for deb in "$build/packages"/*.deb; do
    echo "lintian $(basename "$deb")"
    lintian --fail-on error,warning --pedantic --display-info "$deb" || status=1
done
exit "$status"
