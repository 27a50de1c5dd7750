# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64).
# Programs built here run under Wine's 64-bit loader (Debian: wine64) in a
# 64-bit prefix of their own (cmake/wine-run.sh --win64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZORVEK_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model, as for 32 bits (cmake/mingw-w64-i686.cmake).
find_program(CMAKE_C_COMPILER NAMES ${ZORVEK_MINGW_TRIPLE}-gcc-posix ${ZORVEK_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZORVEK_MINGW_TRIPLE}-g++-posix ${ZORVEK_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZORVEK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZORVEK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;--win64;${CMAKE_BINARY_DIR}/wineprefix")
