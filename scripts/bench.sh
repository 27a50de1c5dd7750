#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks (Release), runs them and writes docs/performance.md:
# the machine, every table and every goal with its figure, all from this one
# run (nothing in that file is written by hand).
#
#   zorvek32_bench        throughput with ratios to the plain references,
#                         the peers (Boost.CRC, libtiff's PackBits) and
#                         memcpy on random, text, runs and this machine's
#                         files; the whole-buffer codec forms; packing on 1
#                         to 8 threads; the cost per call from 16 B to 64 MiB
#   zorvek32_call_bench   the cost per call through the Linux module and,
#                         built with mingw-w64 (preset win32-bench), through
#                         the DLL under Wine, reported as DLL / module ratios
#   bench/tool_bench.py   the zorvek tool against sharutils' uuencode and
#                         uudecode, cp and cksum, and zorvek pack on 1 and
#                         more threads, on 256 MiB of real files
#
# Extra arguments go to zorvek32_bench, for example
#   bash scripts/bench.sh --benchmark_filter='^crc/'
# Each case runs ZORVEK_BENCH_REPETITIONS times (default 3) for at least
# ZORVEK_BENCH_MIN_TIME seconds (default 0.1); the tables show the medians,
# which the load of a shared machine disturbs least.  The per-call cases of
# the module and the DLL run as that many rounds in turns, one repetition a
# round.  ZORVEK_BENCH_DLL=0
# leaves the DLL out, ZORVEK_BENCH_TOOL=0 the tool.  About 15 minutes.
# Results: build/bench/results.json, calls-N.json, build/win32-bench/calls-N.json
# (one a round), build/bench/report.md and docs/performance.md.
set -euo pipefail
cd "$(dirname "$0")/.."

reps=${ZORVEK_BENCH_REPETITIONS:-3}
min_time=${ZORVEK_BENCH_MIN_TIME:-0.1}
if ! [[ "$reps" =~ ^[1-9][0-9]{0,2}$ ]]; then
  echo "bench: ZORVEK_BENCH_REPETITIONS must be a whole number from 1 to 999, not '$reps'" >&2
  exit 2
fi
if ! [[ "$min_time" =~ ^[0-9]*\.?[0-9]+$ ]]; then
  echo "bench: ZORVEK_BENCH_MIN_TIME must be a number of seconds such as 0.1, not '$min_time'" >&2
  exit 2
fi
jobs=${ZORVEK_JOBS:-4}

dll=${ZORVEK_BENCH_DLL:-1}
for switch in "ZORVEK_BENCH_DLL=$dll" "ZORVEK_BENCH_TOOL=${ZORVEK_BENCH_TOOL:-1}"; do
  if ! [[ "${switch#*=}" =~ ^[01]$ ]]; then
    echo "bench: ${switch%%=*} must be 0 or 1, not '${switch#*=}'" >&2
    exit 2
  fi
done
if [ "$dll" = 1 ]; then
  bash scripts/install-deps.sh bench win32
else
  bash scripts/install-deps.sh bench
fi
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" --target zorvek32_bench zorvek32_call_bench zorvek

machine=build/bench/machine.txt
{
  model=$(lscpu 2>/dev/null | sed -n 's/^Model name:[[:space:]]*//p' | head -n1)
  echo "Machine: ${model:-unknown CPU}, $(nproc) cores online;" \
    "$(lscpu 2>/dev/null | sed -n 's/^L2 cache:[[:space:]]*/L2 /p;s/^L3 cache:[[:space:]]*/L3 /p' | paste -sd, -);" \
    "$(uname -sr); $(c++ --version | head -n1); load average before the run:" \
    "$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)."
} >"$machine"

flags=(--benchmark_min_time="$min_time" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true)
build/bench/bench/zorvek32_bench --benchmark_out=build/bench/results.json \
  --benchmark_out_format=json "${flags[@]}" "$@" >build/bench/console.txt

dll_args=()
if [ "$dll" != 1 ]; then
  dll_args=(--dll-note "left out (ZORVEK_BENCH_DLL=0)")
elif ! { cmake --preset win32-bench >build/bench/win32-configure.log 2>&1 &&
         cmake --build build/win32-bench -j "$jobs" --target zorvek32_call_bench >build/bench/win32-build.log 2>&1; }; then
  echo "bench: the DLL benchmark could not be built (see build/bench/win32-*.log); left out" >&2
  dll_args=(--dll-note "mingw-w64 or Wine missing; see build/bench/win32-configure.log and win32-build.log")
  dll=0
fi
# The cost per call: the module and the DLL in turns, one repetition of
# every case a round, so that the load of a shared machine, which changes
# from minute to minute, falls on both alike.
rm -f build/bench/calls-*.json build/win32-bench/calls-*.json
module_rounds=() dll_rounds=()
: >build/bench/calls-console.txt
: >build/bench/dll-console.txt
for round in $(seq 1 "$reps"); do
  build/bench/bench/zorvek32_call_bench --benchmark_out="build/bench/calls-$round.json" \
    --benchmark_out_format=json --benchmark_min_time="$min_time" >>build/bench/calls-console.txt 2>&1
  module_rounds+=("build/bench/calls-$round.json")
  if [ "$dll" = 1 ]; then
    cmake/wine-run.sh "$PWD/build/win32-bench/wineprefix" build/win32-bench/bin/zorvek32_call_bench.exe \
      --benchmark_out="build/win32-bench/calls-$round.json" --benchmark_out_format=json \
      --benchmark_min_time="$min_time" >>build/bench/dll-console.txt 2>&1
    dll_rounds+=("build/win32-bench/calls-$round.json")
  fi
done
if [ "$dll" = 1 ]; then dll_args=(--calls "${module_rounds[@]}" --dll "${dll_rounds[@]}"); fi

echo "Load average after the benchmarks: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)" \
  "(the threaded cases need idle cores; on a loaded machine their threads wait for one)." >>"$machine"

mkdir -p docs
python3 bench/report.py build/bench/results.json "$machine" "${dll_args[@]}" >build/bench/report.md
# The tool against sharutils, cp and cksum on 256 MiB (about a minute).
if [ "${ZORVEK_BENCH_TOOL:-1}" = 1 ]; then
  python3 bench/tool_bench.py build/bench/tools/zorvek --dir build/bench/tool >>build/bench/report.md
fi
# Written beside it and moved into place, so that a full disk or an
# interrupt leaves the last docs/performance.md as it was.
doc=docs/performance.md.new
trap 'rm -f "$doc"' EXIT
{
  echo "# Performance"
  echo
  echo "Written by \`scripts/bench.sh\` from one run of the benchmarks; run it again to refresh."
  echo "Ratios compare figures of the same run.  The DLL runs under Wine, whose own overhead on"
  echo "pure computation is small but not nil; its figures come from bench/mini_benchmark.h,"
  echo "the module's from Google Benchmark, over the same cases (bench/calls.cpp)."
  echo
  cat build/bench/report.md
} >"$doc"
mv "$doc" docs/performance.md
cat build/bench/report.md
echo "bench: wrote docs/performance.md" >&2
