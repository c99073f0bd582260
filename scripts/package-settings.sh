# The cmake settings of a build that packages are made from, sourced by scripts/package.sh and
# scripts/cross-build.sh (the one armhf build serves the packages, the size table and the tests
# under qemu-arm): Debian's hardening flags for the target (stack protector, fortified C library
# calls, full RELRO with immediate binding), installed into the system's folders (so no RPATH).
# Sets package_settings (an array); for armhf (first argument "armhf") with the toolchain and the
# multiarch library folder, which GNUInstallDirs picks for native builds only.
# shellcheck shell=bash

package_flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
package_settings=(
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_CXX_FLAGS="$(package_flags CXXFLAGS) $(package_flags CPPFLAGS)"
    -DCMAKE_SHARED_LINKER_FLAGS="$(package_flags LDFLAGS)"
    -DCMAKE_EXE_LINKER_FLAGS="$(package_flags LDFLAGS)"
    -DCMAKE_INSTALL_PREFIX=/usr
    -DCMAKE_SKIP_INSTALL_RPATH=ON
    -DSENSOR_BUILD_BENCH=OFF
    -DSENSOR_INSTALL=ON
)
if [[ "${1:-}" == armhf ]]; then
    package_settings+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf-toolchain.cmake"
        -DCMAKE_INSTALL_LIBDIR=lib/arm-linux-gnueabihf -DSENSOR_PICTURE=OFF)
fi
