# Debian packages, one per install component (cpack -G DEB in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_RPATH=ON; scripts/package.sh does it all):
#
#   libsensordll               runtime: libsensordll.so (the file the host loads)
#   libsensorplatform-standin  platform: the stand-in libsensorplatform.so with the simulated
#                              ISP; provides libsensorplatform, which a camera's own platform
#                              library package provides instead
#   libsensordll-dev           dev: headers, CMake package, pkg-config file
#   sensorctl                  sensorctl: the tool, its sample device, man page, bash completion
#
# Dependencies on other packages come from dpkg-shlibdeps; those among these packages are
# named here, since their libraries belong to no installed package while they are built.
# A cross build packages for its target (CPACK_DEBIAN_PACKAGE_ARCHITECTURE from the compiler);
# dpkg-shlibdeps then needs DEB_HOST_ARCH in the environment of cpack (scripts/package.sh).
# scripts/package.sh finishes what this CPack cannot say: the two library packages are
# Multi-Arch: same, and the ldconfig scripts CPack adds give way to dpkg's trigger.

set(SENSOR_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(SENSOR_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc)

# Debian architecture of the target: the cross toolchain's, or the build machine's.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabihf")
  set(SENSOR_DEB_ARCH armhf)
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE SENSOR_DEB_ARCH
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

set(SENSOR_PACKAGES runtime libsensordll platform libsensorplatform-standin
  dev libsensordll-dev sensorctl sensorctl)

# Every package carries the copyright file (Apache-2.0, the project's LICENSE), the changelog
# and its lintian overrides (the lines of packaging/lintian-overrides that name it, each with
# the comment above it).
file(STRINGS ${SENSOR_PACKAGING_DIR}/lintian-overrides SENSOR_OVERRIDE_LINES)
configure_file(${SENSOR_PACKAGING_DIR}/changelog ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/packaging/changelog)
set(remaining ${SENSOR_PACKAGES})
while(remaining)
  list(POP_FRONT remaining component package)
  install(FILES ${SENSOR_PACKAGING_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${SENSOR_DOC_DIR}/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  set(overrides "")
  set(comment "")
  foreach(line IN LISTS SENSOR_OVERRIDE_LINES)
    if(line MATCHES "^#")
      string(APPEND comment "${line}\n")
    elseif(line MATCHES "^${package}: ")
      string(APPEND overrides "${comment}${line}\n")
      set(comment "")
    else()
      set(comment "")
    endif()
  endforeach()
  if(overrides)
    file(WRITE ${PROJECT_BINARY_DIR}/packaging/lintian/${package} "${overrides}")
    install(FILES ${PROJECT_BINARY_DIR}/packaging/lintian/${package}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
      COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endwhile()

# The API reference for host developers, and sensorctl's reference with the settings document
# it exports and imports.
install(FILES ${PROJECT_SOURCE_DIR}/docs/api.md DESTINATION ${SENSOR_DOC_DIR}/libsensordll-dev
  COMPONENT dev EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/docs/sensorctl.md DESTINATION ${SENSOR_DOC_DIR}/sensorctl
  COMPONENT sensorctl EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime platform dev sensorctl)
set(CPACK_PACKAGE_NAME sensordll)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "sensordll maintainers <sensordll@example.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/sensordll")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SENSOR_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The two libraries of this build, found where they were built; their packages are named
# below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/sensor ${PROJECT_BINARY_DIR}/platform)
# Files and folders root-owned and 0644/0755, as dpkg expects.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(version "${PROJECT_VERSION}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libsensordll)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS libsensorplatform)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${SENSOR_PACKAGING_DIR}/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "image-sensor controller of a network camera
libsensordll.so is the shared library that a camera's main application
(the host) loads to own every image-tuning parameter of a video
channel: it routes numeric keys to the image-signal processor, keeps
one parameter set per scheme, switches schemes by request, time of day
or day/night state, stores the sets on flash and hands the host a UI
style document.

It needs a platform library (package libsensorplatform): on a PC the
stand-in libsensorplatform-standin.")

set(CPACK_DEBIAN_PLATFORM_PACKAGE_NAME libsensorplatform-standin)
set(CPACK_DEBIAN_PLATFORM_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PLATFORM_PACKAGE_PROVIDES libsensorplatform)
set(CPACK_DEBIAN_PLATFORM_PACKAGE_CONTROL_EXTRA ${SENSOR_PACKAGING_DIR}/triggers)
set(CPACK_DEBIAN_PLATFORM_DESCRIPTION "stand-in platform library with a simulated ISP (not for cameras)
libsensorplatform.so stands in for the camera's platform library and
its image-signal-processor library, so that libsensordll runs on a PC:
logger, files, threads, clock, machine information, module
configuration, and a simulated ISP with controls for tests and tools.

This is the stand-in: on a camera, the camera's own platform library
provides libsensorplatform instead.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libsensordll-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libsensordll (= ${version}), libsensorplatform-standin (= ${version}), libtinyxml-dev, pkg-config | pkgconf")
set(CPACK_DEBIAN_DEV_DESCRIPTION "image-sensor controller of a network camera (development files)
The public header ISensorController.h with the headers it includes,
the CMake package (find_package(sensordll) gives sensordll::sensordll)
and the pkg-config file sensordll.pc, for host applications of
libsensordll.")

set(CPACK_DEBIAN_SENSORCTL_PACKAGE_NAME sensorctl)
set(CPACK_DEBIAN_SENSORCTL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_SENSORCTL_PACKAGE_DEPENDS
  "libsensordll (= ${version}), libsensorplatform-standin (= ${version})")
if(TARGET sensorpicture)
  # The RTSP stream's appsrc and RTP/JPEG payloader are plugins, which the library
  # dependencies do not bring.
  string(APPEND CPACK_DEBIAN_SENSORCTL_PACKAGE_DEPENDS
    ", gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
endif()
# The shell completion it installs is loaded by bash-completion.
set(CPACK_DEBIAN_SENSORCTL_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_SENSORCTL_DESCRIPTION "runs the image-sensor controller on a simulated camera
sensorctl plays the host of libsensordll: it creates a controller for
a channel on a copy of a sample device tree and runs commands (set and
read parameters, switch schemes, drive the lens, save, show the ISP
calls and the stored files) from its arguments, a script or a prompt.
It uses the platform stand-in's simulated ISP.")

include(CPack)
