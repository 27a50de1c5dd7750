# SPDX-License-Identifier: MIT
# Shared by the Linux cross toolchain files, which set CMAKE_SYSTEM_PROCESSOR
# first: Debian's cross g++ for PROCESSOR-linux-gnu, its libraries as the
# find root, and qemu-user (qemu-PROCESSOR with those libraries) to run what
# is built, so ctest runs the tests on this machine.
set(CMAKE_SYSTEM_NAME Linux)

set(ZORVEK_CROSS_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${ZORVEK_CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZORVEK_CROSS_TRIPLE}-g++ REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${ZORVEK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ZORVEK_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${ZORVEK_QEMU};-L;/usr/${ZORVEK_CROSS_TRIPLE}")
