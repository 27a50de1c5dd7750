# SPDX-License-Identifier: MIT
# Cross build for s390x Linux with Debian's g++-s390x-linux-gnu, run under
# qemu-s390x (cmake/linux-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR s390x)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
