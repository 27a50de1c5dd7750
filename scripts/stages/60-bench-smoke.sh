#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmarks build with warnings as errors and run once, briefly and
# without their 16 and 64 MiB cases, and the report script reads their
# output; the per-call benchmark also runs through the DLL under Wine where
# mingw-w64 and Wine are installed.  A smoke test only: speed is not judged
# here.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

zv_build bench >/dev/null
build/bench/bench/zorvek32_bench --benchmark_min_time=0.001 \
  --benchmark_filter='-/(16777216|67108864)' \
  --benchmark_out=build/bench/smoke.json --benchmark_out_format=json >/dev/null
build/bench/bench/zorvek32_call_bench --benchmark_min_time=0.001 \
  --benchmark_filter='/(64|4096)$|^group' \
  --benchmark_out=build/bench/smoke-calls.json --benchmark_out_format=json >/dev/null 2>&1
report=(build/bench/smoke.json)
if command -v wine >/dev/null && command -v i686-w64-mingw32-g++ >/dev/null; then
  zv_build win32-bench >/dev/null
  cmake/wine-run.sh "$PWD/build/win32-bench/wineprefix" build/win32-bench/bin/zorvek32_call_bench.exe \
    --benchmark_min_time=0.001 --benchmark_filter='/(64|4096)$|^group' \
    --benchmark_out=build/win32-bench/smoke-calls.json --benchmark_out_format=json >/dev/null
  report+=(--calls build/bench/smoke-calls.json --dll build/win32-bench/smoke-calls.json)
else
  echo "benchmark smoke run: no mingw-w64 or Wine, the DLL benchmark is left out"
fi
python3 bench/report.py "${report[@]}" >/dev/null
echo "benchmark smoke run: ok"
