#!/usr/bin/env bash
# Runs every test of zorvek32: installs what is missing, then builds and
# tests in Release (warnings as errors) and with ASan + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
export CTEST_OUTPUT_ON_FAILURE=1

run_build() {  # name, cmake options...
  local name=$1; shift
  echo "=== $name ==="
  cmake -S . -B "build/$name" -DZORVEK_BUILD_TESTS=ON -DZORVEK_WERROR=ON "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs"
  ctest --test-dir "build/$name" -j "$jobs"
}

run_build release -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVEK_SANITIZE=address,undefined
echo "=== all tests passed ==="
