# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows with mingw-w64 (Debian: g++-mingw-w64-i686).
# Programs built here run under Wine (cmake/wine-run.sh), so ctest runs the
# Windows tests on this machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZORVEK_MINGW_TRIPLE i686-w64-mingw32)
# The posix thread model: its C++ library has std::thread and std::mutex,
# which GoogleTest needs.  Everything is linked statically (see the top
# CMakeLists.txt), so no winpthread DLL comes with it.
find_program(CMAKE_C_COMPILER NAMES ${ZORVEK_MINGW_TRIPLE}-gcc-posix ${ZORVEK_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZORVEK_MINGW_TRIPLE}-g++-posix ${ZORVEK_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZORVEK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZORVEK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine, with its own prefix inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
