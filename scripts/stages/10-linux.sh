#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Linux: Release build with warnings as errors, then the same tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, given the way
# distributions and fuzzing services give them (-fsanitize= in the usual
# compiler and linker flags; the ZORVEK_SANITIZE option is the fuzz stage's);
# both replay the fuzz corpora through the standalone runner.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

zv_build_and_test release -DCMAKE_BUILD_TYPE=Release -DZORVEK_BUILD_FUZZ=ON
san="-fsanitize=address,undefined"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  zv_build_and_test sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVEK_BUILD_FUZZ=ON -DZORVEK_SANITIZE= \
    "-DCMAKE_C_FLAGS=$san" "-DCMAKE_CXX_FLAGS=$san" "-DCMAKE_EXE_LINKER_FLAGS=$san" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$san" "-DCMAKE_MODULE_LINKER_FLAGS=$san"
