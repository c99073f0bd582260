# Installation: the two shared libraries, the public header with the headers it includes, a
# CMake package (find_package(sensordll) -> sensordll::sensordll) and a pkg-config file.
#
#   <prefix>/lib/libsensordll.so, libsensorplatform.so
#   <prefix>/include/sensordll/ISensorController.h, KeyCmdTable.def, support/, technic/, ia/, sim/
#   <prefix>/lib/cmake/sensordll/sensordllConfig.cmake (+ version, targets)
#   <prefix>/lib/pkgconfig/sensordll.pc
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SENSOR_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/sensordll)
set(SENSOR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/sensordll)

# Components (one Debian package each, cmake/SensorPackage.cmake): runtime (libsensordll.so),
# platform (the stand-in libsensorplatform.so), dev (headers, CMake package, .pc file) and
# sensorctl (the tool with its files, from tools/sensorctl).
install(TARGETS sensordll
  EXPORT sensordllTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(TARGETS sensorplatform sensorsim
  EXPORT sensordllTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT platform)

install(FILES
  ${PROJECT_SOURCE_DIR}/sensor/ISensorController.h
  ${PROJECT_SOURCE_DIR}/sensor/SensorApi.h
  ${PROJECT_SOURCE_DIR}/sensor/KeyCmdTable.def
  DESTINATION ${SENSOR_INSTALL_INCLUDEDIR} COMPONENT dev)
# The platform headers that the public header includes, and the simulation controls a host on
# a PC drives the stand-in with (not the simulation's internal headers).
foreach(dir platform/support platform/technic platform/ia platform/sim)
  get_filename_component(name ${dir} NAME)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/
    DESTINATION ${SENSOR_INSTALL_INCLUDEDIR}/${name} COMPONENT dev
    FILES_MATCHING PATTERN "*.h"
    PATTERN "Medium.h" EXCLUDE PATTERN "ProcessSimulation.h" EXCLUDE)
endforeach()

install(EXPORT sensordllTargets
  NAMESPACE sensordll::
  DESTINATION ${SENSOR_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/sensordllConfig.cmake.in
  ${PROJECT_BINARY_DIR}/sensordllConfig.cmake
  INSTALL_DESTINATION ${SENSOR_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/sensordllConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/sensordllConfig.cmake
  ${PROJECT_BINARY_DIR}/sensordllConfigVersion.cmake
  DESTINATION ${SENSOR_INSTALL_CMAKEDIR} COMPONENT dev)

# The .pc file finds its prefix from where it lies, so `cmake --install --prefix` anywhere works.
set(SENSOR_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH SENSOR_PC_TO_PREFIX /prefix/${SENSOR_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" SENSOR_PC_TO_PREFIX "${SENSOR_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/sensordll.pc.in ${PROJECT_BINARY_DIR}/sensordll.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sensordll.pc DESTINATION ${SENSOR_PC_DIR} COMPONENT dev)
