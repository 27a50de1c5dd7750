#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The cost per call of every export through the Linux module and through the
# 32-bit DLL under Wine, the same cases in one run, and their ratio
# (bench/dll_ratio.py).  Extra arguments go to both benchmark programs.
# Results: build/dllbench/{linux,dll}.json and build/dllbench/report.md.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${ZORVEK_JOBS:-4}"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" --target zorvek32_call_bench
cmake --preset win32-bench >/dev/null
cmake --build --preset win32-bench -j "$jobs"

out=build/dllbench
mkdir -p "$out"
flags=(--benchmark_min_time="${ZORVEK_BENCH_MIN_TIME:-0.1}"
       --benchmark_repetitions="${ZORVEK_BENCH_REPETITIONS:-5}" --benchmark_out_format=json)
build/bench/bench/zorvek32_call_bench "${flags[@]}" --benchmark_out="$out/linux.json" "$@" >/dev/null
export WINEDEBUG=-all
prefix="$PWD/build/win32-bench/wineprefix"
cmake/wine-run.sh "$prefix" build/win32-bench/bin/zorvek32_call_bench.exe "${flags[@]}" \
  --benchmark_out="$(winepath -w "$out/dll.json" 2>/dev/null || echo "$out/dll.json")" "$@" >/dev/null
python3 bench/dll_ratio.py "$out/linux.json" "$out/dll.json" | tee "$out/report.md"
