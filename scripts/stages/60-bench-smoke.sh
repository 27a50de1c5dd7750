#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmarks build with warnings as errors and run once, briefly and
# without their 16 and 64 MiB cases, and the report script reads their
# output; the per-call benchmark also runs through the DLL under Wine where
# mingw-w64 and Wine are installed.  A smoke test only: speed is not judged
# here.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

cmake -S . -B build/bench-smoke -DCMAKE_BUILD_TYPE=Release -DZORVEK_BUILD_BENCH=ON \
  -DZORVEK_BUILD_TESTS=OFF -DZORVEK_WERROR=ON >/dev/null
cmake --build build/bench-smoke -j "$ZORVEK_JOBS" --target zorvek32_bench zorvek32_call_bench
build/bench-smoke/bench/zorvek32_bench --benchmark_min_time=0.001 \
  --benchmark_filter='-/(16777216|67108864)' \
  --benchmark_out=build/bench-smoke/results.json --benchmark_out_format=json >/dev/null
build/bench-smoke/bench/zorvek32_call_bench --benchmark_min_time=0.001 \
  --benchmark_filter='/(64|4096)$|^group' \
  --benchmark_out=build/bench-smoke/calls.json --benchmark_out_format=json >/dev/null 2>&1
report=(build/bench-smoke/results.json)
if command -v wine >/dev/null && command -v i686-w64-mingw32-g++ >/dev/null; then
  cmake -S . -B build/bench-smoke-win32 --toolchain cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release \
    -DZORVEK_BUILD_TESTS=OFF -DZORVEK_BUILD_TOOLS=OFF -DZORVEK_BUILD_BENCH=ON -DZORVEK_WERROR=ON >/dev/null
  cmake --build build/bench-smoke-win32 -j "$ZORVEK_JOBS" --target zorvek32_call_bench
  cmake/wine-run.sh "$PWD/build/bench-smoke-win32/wineprefix" build/bench-smoke-win32/bin/zorvek32_call_bench.exe \
    --benchmark_min_time=0.001 --benchmark_filter='/(64|4096)$|^group' \
    --benchmark_out=build/bench-smoke-win32/calls.json --benchmark_out_format=json >/dev/null
  report+=(--calls build/bench-smoke/calls.json --dll build/bench-smoke-win32/calls.json)
else
  echo "benchmark smoke run: no mingw-w64 or Wine, the DLL benchmark is left out"
fi
python3 bench/report.py "${report[@]}" >/dev/null
echo "benchmark smoke run: ok"
