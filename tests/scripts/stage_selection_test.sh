#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/test.sh's choice of stages, through its --dry-run: names to run,
# ^names to skip, short names, and the mistakes a user makes (unknown and
# ambiguous names, nothing left to run, unknown options).  Each case: the
# arguments, the exit status, and the stages printed (or a piece of the
# error message).
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/test.sh"

mapfile -t all < <(bash "$script" --list)
[ ${#all[@]} -ge 2 ] || { echo "FAIL: --list gave ${#all[@]} stages"; exit 1; }
first=${all[0]} second=${all[1]} last=${all[-1]}
rest_after_first=$(printf '%s\n' "${all[@]:1}")
everything=$(printf '%s\n' "${all[@]}")

failed=0
# check EXPECTED_STATUS EXPECTED_OUTPUT_OR_MESSAGE ARGS...
check() {
  local status=$1 want=$2; shift 2
  local out rc
  out=$(bash "$script" --dry-run "$@" 2>&1)
  rc=$?
  if [ "$rc" != "$status" ]; then
    echo "FAIL: test.sh $*: exit $rc, expected $status: $out"; failed=1
  elif [ "$status" = 0 ] && [ "$out" != "$want" ]; then
    echo "FAIL: test.sh $*: ran"; echo "$out"; echo "expected"; echo "$want"; failed=1
  elif [ "$status" != 0 ] && [[ "$out" != *"$want"* ]]; then
    echo "FAIL: test.sh $*: said '$out', expected it to mention '$want'"; failed=1
  fi
}

check 0 "$everything"
check 0 "$first" "$first"
check 0 "$(printf '%s\n' "$first" "$last")" "$last" "$first"   # in name order
check 0 "$first" "$first" "$first"                               # once
check 0 "$first" "${first#*-}"                                   # without its number
check 0 "$rest_after_first" "^$first"
check 0 "$second" "$first" "$second" "^$first"
check 2 "no stage 'nope'" nope
check 2 "no stage ''" "^"
check 2 "no stage '*'" '*'
check 2 "nothing to run" "$first" "^$first"
check 2 "unknown option '--bogus'" --bogus

help=$(bash "$script" --help)
for word in "^STAGE" "--list" "--dry-run"; do
  [[ "$help" == *"$word"* ]] || { echo "FAIL: --help does not mention $word"; failed=1; }
done
exit $failed
