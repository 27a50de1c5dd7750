#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Other architectures: the library cross-built for big-endian s390x and for
# aarch64 (the s390x and aarch64 presets), and its whole test suite run
# under qemu-user with the cross toolchains' libraries: golden vectors,
# reference tables, every kernel form the target has, the C++ interface,
# the allocator test and the fuzz corpus replay.  The tool is not built
# there (its tests drive it as a host program).
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

for arch in s390x aarch64; do
  echo "--- $arch ---"
  cmake --preset "$arch" >/dev/null
  cmake --build --preset "$arch" -j "$ZORVEK_JOBS"
  ctest --preset "$arch" -j "$ZORVEK_JOBS"
done
