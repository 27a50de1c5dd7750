# SPDX-License-Identifier: MIT
# Cross build for s390x Linux with Debian's g++-s390x-linux-gnu.  Programs
# built here run under qemu-user (qemu-s390x) with the cross toolchain's
# libraries (/usr/s390x-linux-gnu), so ctest runs the tests on this machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(ZORVEK_CROSS_TRIPLE s390x-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${ZORVEK_CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZORVEK_CROSS_TRIPLE}-g++ REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${ZORVEK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ZORVEK_QEMU qemu-s390x REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${ZORVEK_QEMU};-L;/usr/${ZORVEK_CROSS_TRIPLE}")
