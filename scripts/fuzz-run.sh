#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: scripts/fuzz-run.sh SECONDS [TARGET...]
#
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, then fuzzes each TARGET (default:
# every target with a seed corpus in fuzz/corpus/) for SECONDS, running
# ZORVEK_FUZZ_PARALLEL of them at a time (default ZORVEK_JOBS or the core
# count).  Each starts from its committed seeds plus what earlier runs kept
# in build/fuzz/corpus/<target>/; a failing input is saved as
# build/fuzz/artifacts/<target>-crash-*.  Extra libFuzzer flags may be given
# in ZORVEK_FUZZ_FLAGS.  Prints executions and corpus sizes per target and
# fails if any target found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: $0 SECONDS [TARGET...]}
shift
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
parallel=${ZORVEK_FUZZ_PARALLEL:-${ZORVEK_JOBS:-$(nproc 2>/dev/null || echo 2)}}

build=build/fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$parallel"

mkdir -p "$build/artifacts" "$build/logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

fuzz_one() {
  local t=$1 work="$build/corpus/$1" rc=0
  mkdir -p "$work"
  # New inputs go to the first directory; the committed seeds stay as they are.
  # shellcheck disable=SC2086
  "$build/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" ${ZORVEK_FUZZ_FLAGS:-} \
    >"$build/logs/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$build/logs/$t.rc"
}

for t in "${targets[@]}"; do
  [ -d "fuzz/corpus/$t" ] || { echo "fuzz: no target $t (no fuzz/corpus/$t)" >&2; exit 2; }
  rm -f "$build/logs/$t.rc"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  fuzz_one "$t" &
done
wait

failed=0
printf '%-20s %12s %8s %8s  %s\n' target executions seeds corpus result
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  rc=$(cat "$build/logs/$t.rc" 2>/dev/null || echo 99)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  seeds=$(find "fuzz/corpus/$t" -type f | wc -l)
  corpus=$(find "$build/corpus/$t" -type f | wc -l)
  result=ok
  if [ "$rc" != 0 ]; then result="FAILED (exit $rc, see $log)"; failed=1; fi
  printf '%-20s %12s %8s %8s  %s\n' "$t" "${execs:-?}" "$seeds" "$((seeds + corpus))" "$result"
done
if [ "$failed" != 0 ]; then
  for t in "${targets[@]}"; do
    if [ "$(cat "$build/logs/$t.rc" 2>/dev/null)" != 0 ]; then
      echo "--- $t ---"; tail -40 "$build/logs/$t.log"
    fi
  done
  exit 1
fi
