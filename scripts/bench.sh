#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmark (Release), runs it and prints its tables: throughput
# with ratios to the plain references, the peers (Boost.CRC, libtiff's
# PackBits) and memcpy, then the cost per call from 16 bytes to 64 MiB, then
# the goal check.  Extra arguments go to the benchmark binary, for example
#   bash scripts/bench.sh --benchmark_filter='^crc/'
# Each case runs ZORVEK_BENCH_REPETITIONS times (default 3) for at least
# ZORVEK_BENCH_MIN_TIME seconds (default 0.1); the tables show the medians,
# which the load of a shared machine disturbs least.  About 5 minutes.
# Results: build/bench/results.json and build/bench/report.md.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j "${ZORVEK_JOBS:-4}"

machine=build/bench/machine.txt
{
  model=$(lscpu 2>/dev/null | sed -n 's/^Model name:[[:space:]]*//p' | head -n1)
  echo "Machine: ${model:-unknown CPU}, $(nproc) cores online;" \
    "$(lscpu 2>/dev/null | sed -n 's/^L2 cache:[[:space:]]*/L2 /p;s/^L3 cache:[[:space:]]*/L3 /p' | paste -sd, -);" \
    "$(uname -sr); $(c++ --version | head -n1)."
} >"$machine"

build/bench/bench/zorvek32_bench --benchmark_out=build/bench/results.json \
  --benchmark_out_format=json --benchmark_min_time="${ZORVEK_BENCH_MIN_TIME:-0.1}" \
  --benchmark_repetitions="${ZORVEK_BENCH_REPETITIONS:-3}" --benchmark_report_aggregates_only=true "$@" \
  >build/bench/console.txt
python3 bench/report.py build/bench/results.json "$machine" | tee build/bench/report.md
