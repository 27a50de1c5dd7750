# SPDX-License-Identifier: MIT
# Debian packages with CPack (`cpack -G DEB` in a build configured with
# CMAKE_INSTALL_PREFIX=/usr; scripts/stages/55-deb.sh does it):
#
#   libzorvek32-3    the module libzorvek32.so.3 (runtime)
#   libzorvek32-dev  headers, libzorvek32.so, CMake package, pkg-config file
#   zorvek           the tool, its manual page and bash completion
#
# The runtime package is named after the SONAME, so a later ABI (.so.4)
# installs beside it.  Each package carries /usr/share/doc/PACKAGE/copyright.
set(ZORVEK_DEB_MAINTAINER "zorvek32 developers <zorvek32@example.org>" CACHE STRING
  "Maintainer field of the Debian packages")

set(ZORVEK_DEB_RUNTIME "libzorvek32-${PROJECT_VERSION_MAJOR}")
set(ZORVEK_DEB_DEV "libzorvek32-dev")
set(ZORVEK_DEB_TOOL "zorvek")

# Copyright files: the license, in Debian's machine-readable format.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license_text)
string(REGEX REPLACE "^MIT License\n\n(Copyright[^\n]*)\n\n" "" license_body "${license_text}")
set(copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^Copyright \\(c\\) " "" copyright_holder "${copyright_holder}")
string(REGEX REPLACE "\n\n" "\n.\n" license_body "${license_body}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" license_body " ${license_body}")
string(STRIP "${license_body}" license_body)
set(copyright_text "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zorvek32

Files: *
Copyright: ${copyright_holder}
License: Expat

License: Expat
 ${license_body}
")
file(WRITE "${PROJECT_BINARY_DIR}/deb/copyright" "${copyright_text}")

# The changelog each package carries (Debian's format, compressed without a
# time stamp so that the packages build the same each time).
set(ZORVEK_DEB_DATE "Tue, 22 Dec 2026 12:00:00 +0000")
find_program(ZORVEK_GZIP gzip)
foreach(component runtime dev tool)
  string(TOUPPER "${component}" upper)
  set(package "${ZORVEK_DEB_${upper}}")
  set(doc "${PROJECT_BINARY_DIR}/deb/${component}")
  file(WRITE "${doc}/changelog" "zorvek32 (${PROJECT_VERSION}) stable; urgency=medium

  * zorvek32 ${PROJECT_VERSION}: the module libzorvek32.so.${PROJECT_VERSION_MAJOR} with versioned
    symbols, its development files and the zorvek tool.

 -- ${ZORVEK_DEB_MAINTAINER}  ${ZORVEK_DEB_DATE}
")
  execute_process(COMMAND "${ZORVEK_GZIP}" -9nf "${doc}/changelog")
  install(FILES "${PROJECT_BINARY_DIR}/deb/copyright" "${doc}/changelog.gz"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zorvek32")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${copyright_holder}")
set(CPACK_PACKAGE_CONTACT "${ZORVEK_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "byte-buffer transforms with a flat C ABI")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tool)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# libc6 and libstdc++6 from what the files link with; the module itself for
# the tool, found in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "${ZORVEK_DEB_RUNTIME}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION "libs")
# Programs built against 3.2.1 need 3.2.1 or later of the same ABI.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The loader's cache is rebuilt by dpkg's ldconfig trigger.  (CPack also
# writes a postinst and postrm that call ldconfig for a library in /usr/lib,
# which lintian notes as a warning: harmless, only redundant.)
configure_file("${PROJECT_SOURCE_DIR}/cmake/deb/triggers" "${PROJECT_BINARY_DIR}/deb/runtime/triggers" COPYONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/deb/runtime/triggers")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME "${ZORVEK_DEB_DEV}")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION "libdevel")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME "${ZORVEK_DEB_TOOL}")
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION "utils")

include(CPack)
cpack_add_component(runtime DISPLAY_NAME "zorvek32 module"
  DESCRIPTION "The zorvek32 module libzorvek32.so.${PROJECT_VERSION_MAJOR}: three self-inverse key-driven
scramblers (not encryption), CRC-16/ARC, a 3-byte to 4-character printable
encoding and a run-length packer and unpacker, with a flat C ABI and a C++20
interface.")
cpack_add_component(dev DISPLAY_NAME "zorvek32 development files" DEPENDS runtime
  DESCRIPTION "Headers of the C ABI (zorvek32.h) and the C++20 interface (zorvek32.hpp),
the libzorvek32.so link, the CMake package (find_package(zorvek32) gives
zorvek32::zorvek32) and the pkg-config file zorvek32.pc.")
cpack_add_component(tool DISPLAY_NAME "zorvek command-line tool" DEPENDS runtime
  DESCRIPTION "The zorvek tool packs, unpacks, checksums, uuencodes and scrambles files
with the zorvek32 library, streaming in bounded memory.  The scramblers hide
bytes from casual view only; they are not encryption.")
