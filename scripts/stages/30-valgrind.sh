#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Release tests, fuzz corpus replays included, under valgrind memcheck:
# any invalid access, use of uninitialised memory or definite leak fails the
# test.  The scarce-memory test is left out: it replaces malloc itself, and
# valgrind replaces malloc too.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

build=build/release  # the valgrind preset shares the release build
zv_build valgrind

# ctest -T memcheck reads its valgrind settings from DartConfiguration.tcl,
# which CMake writes only for projects that include(CTest) for dashboards.
cat >"$build/DartConfiguration.tcl" <<CONF
SourceDirectory: $PWD
BuildDirectory: $PWD/$build
MemoryCheckType: Valgrind
MemoryCheckCommand: $(command -v valgrind)
MemoryCheckCommandOptions: --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --num-callers=30
CONF
ctest --test-dir "$build" -T memcheck -j "$ZORVEK_JOBS" --output-on-failure -E '^(ScarceMemory\.|Tool|Package\.)'
