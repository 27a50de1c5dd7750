# SPDX-License-Identifier: MIT
# The Windows kit, beside what cmake/install.cmake installs (the DLL in bin/,
# libzorvek32.dll.a, zorvek32.h, the CMake package): the DLL's debug
# information, zorvek32.lib and the .def file it is made from, the license
# and docs/windows.md; and CPack's ZIP of the same tree,
# zorvek32-<version>-win32.zip (win64 for the 64-bit DLL).
install(FILES "$<TARGET_FILE:zorvek32>.debug" DESTINATION ${CMAKE_INSTALL_BINDIR})
if(ZORVEK_MSVC_IMPORT_LIBRARY)
  install(FILES "$<TARGET_LINKER_FILE_DIR:zorvek32>/zorvek32.lib" "${ZORVEK_LIB_DEF}"
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(FILES docs/windows.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zorvek32)
set(CPACK_PACKAGE_VENDOR "The zorvek32 developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "zorvek32.dll: byte-buffer transforms with a flat C ABI")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_FILE_NAME "zorvek32-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
# One folder of that name at the top of the archive, holding the kit.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
