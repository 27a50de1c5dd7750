# SPDX-License-Identifier: MIT
# `cmake --install`: the module, both headers, a CMake package
# (find_package(zorvek32) gives zorvek32::zorvek32) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS zorvek32 EXPORT zorvek32Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/zorvek32.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(NOT WIN32)
  install(FILES include/zorvek32.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zorvek32)
install(EXPORT zorvek32Targets NAMESPACE zorvek32:: DESTINATION ${config_dir})
configure_package_config_file(cmake/zorvek32Config.cmake.in
  ${PROJECT_BINARY_DIR}/zorvek32Config.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zorvek32ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zorvek32Config.cmake
  ${PROJECT_BINARY_DIR}/zorvek32ConfigVersion.cmake DESTINATION ${config_dir})

# The .pc file finds the prefix from its own place, so the installed tree
# may be moved (and installed with --prefix).
file(RELATIVE_PATH ZORVEK_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" ZORVEK_PC_TO_PREFIX "${ZORVEK_PC_TO_PREFIX}")
configure_file(cmake/zorvek32.pc.in ${PROJECT_BINARY_DIR}/zorvek32.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zorvek32.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Windows kit and its ZIP.
if(WIN32)
  include(install-windows)
endif()
