#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Windows, 64 bits: zorvek32.dll cross-built with mingw-w64 x86_64 (the win64
# presets) and the whole Windows suite of 20-win32.sh (but the stdcall test,
# which is 32-bit machine code) run under Wine's 64-bit loader, in a 64-bit
# prefix of its own.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

build=build/win64
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
export WINEARCH=win64

cmake --preset win64 >/dev/null

# As in 20-win32.sh: the prefix first, then one Wine server for the run.
cmake/wine-run.sh --win64 "$WINEPREFIX"
# A server left running by an interrupted earlier run would never leave:
# give the set-up's own server a minute to save the prefix, then stop any.
timeout 60 wineserver -w || wineserver -k 2>/dev/null || true
wineserver -p
cmake/wine-run.sh --win64 "$WINEPREFIX" cmd /c exit </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT

cmake --build --preset win64 -j "$ZORVEK_JOBS"
ctest --preset win64 -j "$ZORVEK_JOBS"
