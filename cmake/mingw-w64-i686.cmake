# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows with mingw-w64 (Debian: g++-mingw-w64-i686),
# run under Wine (cmake/mingw-w64.cmake).
set(CMAKE_SYSTEM_PROCESSOR i686)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
