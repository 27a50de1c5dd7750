# SPDX-License-Identifier: MIT
# `cmake --install`: the module, both headers, a CMake package
# (find_package(zorvek32) gives zorvek32::zorvek32) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

#
# Components, as the Debian packages split them (cmake/package-deb.cmake):
# runtime (the versioned module and its SONAME link), dev (headers, the
# libzorvek32.so link or the static library, CMake and pkg-config files)
# and tool (tools/CMakeLists.txt).
install(TARGETS zorvek32 EXPORT zorvek32Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES include/zorvek32.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
if(NOT WIN32)
  install(FILES include/zorvek32.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
endif()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zorvek32)
install(EXPORT zorvek32Targets NAMESPACE zorvek32:: DESTINATION ${config_dir} COMPONENT dev)
configure_package_config_file(cmake/zorvek32Config.cmake.in
  ${PROJECT_BINARY_DIR}/zorvek32Config.cmake INSTALL_DESTINATION ${config_dir})
# Versions: any 3.x.y at least as new as the one asked for (SameMajorVersion:
# the major version changes with the ABI, as the SONAME does), and the old
# single-number form as GetVersionZORVEK gives it: find_package(zorvek32 321)
# asks for 3.2.1.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zorvek32ConfigVersionBasic.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
file(READ ${PROJECT_BINARY_DIR}/zorvek32ConfigVersionBasic.cmake basic_version_file)
file(READ ${PROJECT_SOURCE_DIR}/cmake/zorvek32ConfigVersionLegacy.cmake legacy_version_rule)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/zorvek32ConfigVersion.cmake
  CONTENT "${legacy_version_rule}\n${basic_version_file}" @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zorvek32Config.cmake
  ${PROJECT_BINARY_DIR}/zorvek32ConfigVersion.cmake DESTINATION ${config_dir} COMPONENT dev)

# The .pc file finds the prefix from its own place, so the installed tree
# may be moved (and installed with --prefix).
file(RELATIVE_PATH ZORVEK_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" ZORVEK_PC_TO_PREFIX "${ZORVEK_PC_TO_PREFIX}")
# A static library brings the C++ runtime it was built against.
set(ZORVEK_PC_LIBS_PRIVATE "")
if(ZORVEK_LIBRARY_TYPE STREQUAL "STATIC")
  set(ZORVEK_PC_LIBS_PRIVATE "Libs.private: -lstdc++ -lm")
endif()
configure_file(cmake/zorvek32.pc.in ${PROJECT_BINARY_DIR}/zorvek32.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zorvek32.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The license travels with every install (each Debian package has its own
# copyright file instead).
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)

# The Windows kit and its ZIP.
if(WIN32)
  include(install-windows)
endif()
