#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Rewrites the ABI files kept in abi/ from a fresh Release build of the
# module: abi/zorvek32.symbols (every exported name with its version node)
# and abi/zorvek32.abi (abidw's description of the types behind them).
# Run it when a change of the exported interface is intended, then commit
# abi/ with that change; the tests compare every build with these files.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v abidw >/dev/null || { echo "update-abi: abidw not found (Debian: abigail-tools)" >&2; exit 1; }
# The baseline is made with GCC, the compiler the tests compare it under.
CC=${CC:-gcc} CXX=${CXX:-g++} cmake --preset abi >/dev/null
grep -qs 'set(CMAKE_CXX_COMPILER_ID "GNU")' build/abi/CMakeFiles/*/CMakeCXXCompiler.cmake ||
  { echo "update-abi: build/abi is not built with GCC; remove build/abi and run again" >&2; exit 1; }
cmake --build --preset abi -j "${ZORVEK_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target zorvek32 >/dev/null
python3 scripts/abi.py update build/abi/libzorvek32.so
git --no-pager diff --stat -- abi/ 2>/dev/null || true
