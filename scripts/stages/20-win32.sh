#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Windows: zorvek32.dll cross-built for 32-bit Windows with mingw-w64 (the
# win32 presets), its tests run under Wine, with in the same ctest run the
# check of the built file (export table, imports, import libraries), its
# version resource, the host examples of docs/windows.md built with mingw-w64
# and with clang-cl/lld-link against zorvek32.lib, and the installed kit,
# moved and consumed both ways, with its ZIP.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

build=build/win32
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all

cmake --preset win32 >/dev/null

# One Wine server for the whole run, the build's test discovery included:
# programs start in a fraction of a second once it is up.  The prefix is made
# first (a minute at most on a machine that never ran Wine).
cmake/wine-run.sh "$WINEPREFIX"
# A server left running by an interrupted earlier run would never leave:
# give the set-up's own server a minute to save the prefix, then stop any.
timeout 60 wineserver -w || wineserver -k 2>/dev/null || true
wineserver -p
# Wine's own background processes start with the first program and live as
# long as the server.  Start them here, away from the pipes that ctest and
# the build's test discovery read to the end.
cmake/wine-run.sh "$WINEPREFIX" cmd /c exit </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT

cmake --build --preset win32 -j "$ZORVEK_JOBS"
ctest --preset win32 -j "$ZORVEK_JOBS"
