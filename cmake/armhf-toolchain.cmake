# Cross-compiling for 32-bit ARM hard-float Linux with Debian's arm-linux-gnueabihf toolchain
# (g++-arm-linux-gnueabihf) and the armhf builds of the dependencies from Debian's multiarch
# packages (libtinyxml-dev:armhf, libgtest-dev:armhf, libgmock-dev:armhf).
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
#
# Test programs run on the build machine through qemu-arm (Debian's qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(SENSOR_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${SENSOR_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SENSOR_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${SENSOR_CROSS_TRIPLE})

# The toolchain's own libraries live in /usr/arm-linux-gnueabihf; the multiarch packages put
# theirs in /usr/lib/arm-linux-gnueabihf, found through CMAKE_LIBRARY_ARCHITECTURE under /usr
# (the host's libraries sit in /usr/lib/x86_64-linux-gnu and so are never picked).
set(CMAKE_FIND_ROOT_PATH /usr/${SENSOR_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config answers for armhf only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${SENSOR_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# ctest (and test discovery) run the armhf programs under user-mode emulation, with the armhf
# runtime of Debian's multiarch packages (libc6:armhf, libstdc++6:armhf: the loader
# /lib/ld-linux-armhf.so.3 and the libraries in /usr/lib/arm-linux-gnueabihf), the same one the
# kernel's qemu-arm handler (qemu-user-binfmt) gives the programs that the tests start
# themselves. No "-L /usr/arm-linux-gnueabihf": a loader from there with the multiarch libc, or
# the other way round, crashes in every forked child.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
