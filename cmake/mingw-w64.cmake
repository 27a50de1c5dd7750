# SPDX-License-Identifier: MIT
# Shared by the mingw-w64 toolchain files, which set CMAKE_SYSTEM_PROCESSOR
# (i686 or x86_64) first: Debian's mingw-w64 compilers and windres for
# PROCESSOR-w64-mingw32, its libraries as the find root, and Wine (the 64-bit
# loader for x86_64) with a prefix of its own inside the build tree, so ctest
# runs the Windows tests on this machine.
set(CMAKE_SYSTEM_NAME Windows)

set(ZORVEK_MINGW_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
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

set(wine_run "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  list(APPEND wine_run --win64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${wine_run};${CMAKE_BINARY_DIR}/wineprefix")
