#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmark builds with warnings as errors and runs once, briefly and
# without its 16 and 64 MiB cases, and its report script reads the output.
# A smoke test only: speed is not judged here.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

zv_build bench
build/bench/bench/zorvek32_bench --benchmark_min_time=0.001 \
  --benchmark_filter='-/(16777216|67108864)$' \
  --benchmark_out=build/bench/smoke.json --benchmark_out_format=json >/dev/null
python3 bench/report.py build/bench/smoke.json >/dev/null
echo "benchmark smoke run: ok"
