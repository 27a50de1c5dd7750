#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test suite, the many-threads test above all, built with
# ThreadSanitizer (gcc): any data race fails the run.  The tool's Python
# tests are left out: they load the module into the interpreter, which the
# ThreadSanitizer runtime cannot join once started, and the tool itself
# runs on one thread.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

build=build/tsan
# -fsanitize=thread in the usual flags, as distributions give it.
san=-fsanitize=thread
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVEK_BUILD_TESTS=ON -DZORVEK_WERROR=ON \
  -DZORVEK_SANITIZE= "-DCMAKE_C_FLAGS=$san" "-DCMAKE_CXX_FLAGS=$san" "-DCMAKE_EXE_LINKER_FLAGS=$san" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$san" "-DCMAKE_MODULE_LINKER_FLAGS=$san" -DZORVEK_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" -j "$ZORVEK_JOBS"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$build" -j "$ZORVEK_JOBS" --output-on-failure -E '^Tool'
