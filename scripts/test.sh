#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the tests of zorvek32: installs what is missing, then runs the stages
# of scripts/stages/ in name order (Linux Release and sanitizer builds, the
# Windows DLL under Wine, and the rest).  Stops at the first failing stage.
# See --help for choosing stages.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
Usage: scripts/test.sh [STAGE...] [^STAGE...]

Runs the test stages of scripts/stages/ in name order and stops at the
first that fails.  With no STAGE, every stage runs.

  STAGE    run this stage (and the other stages named so); the name with
           or without its number: 10-linux, 20-win32, linux, win32
  ^STAGE   skip this stage; with only ^STAGE arguments, every other
           stage runs
  -l, --list     list the stages and exit
  -n, --dry-run  print the stages that would run, and run nothing
  -h, --help     show this help and exit

Examples:
  scripts/test.sh                     every stage
  scripts/test.sh 10-linux 20-win32   only these two
  scripts/test.sh ^20-win32 ^40-fuzz  all but these two

Environment: ZORVEK_JOBS (parallel jobs, default: the core count),
ZORVEK_FUZZ_SECONDS (seconds per fuzz target in 40-fuzz, default 20).
EOF
}

stages=()
for f in scripts/stages/*.sh; do stages+=("$(basename "$f" .sh)"); done

# The stage a command-line name means: its full name, or the name without
# its number when exactly one stage has it.
resolve() {
  local want=$1 s found=()
  for s in "${stages[@]}"; do
    if [ "$s" = "$want" ]; then echo "$s"; return 0; fi
    if [ "${s#*-}" = "$want" ]; then found+=("$s"); fi
  done
  if [ ${#found[@]} -eq 1 ]; then echo "${found[0]}"; return 0; fi
  if [ ${#found[@]} -gt 1 ]; then
    echo "test.sh: '$want' names several stages: ${found[*]}" >&2
  else
    echo "test.sh: no stage '$want' (stages: ${stages[*]})" >&2
  fi
  return 2
}

run=() skip=() dry_run=0
for arg in "$@"; do
  case $arg in
    -h | --help) usage; exit 0 ;;
    -l | --list) printf '%s\n' "${stages[@]}"; exit 0 ;;
    -n | --dry-run) dry_run=1 ;;
    ^*) name=$(resolve "${arg#^}") || exit 2; skip+=("$name") ;;
    -*) echo "test.sh: unknown option '$arg' (see --help)" >&2; exit 2 ;;
    *) name=$(resolve "$arg") || exit 2; run+=("$name") ;;
  esac
done

selected=()
for s in "${stages[@]}"; do
  if [ ${#run[@]} -gt 0 ] && ! printf '%s\n' "${run[@]}" | grep -qxF "$s"; then continue; fi
  if [ ${#skip[@]} -gt 0 ] && printf '%s\n' "${skip[@]}" | grep -qxF "$s"; then continue; fi
  selected+=("$s")
done
if [ ${#selected[@]} -eq 0 ]; then
  echo "test.sh: every stage named is also skipped: nothing to run" >&2
  exit 2
fi

if [ "$dry_run" = 1 ]; then
  printf '%s\n' "${selected[@]}"
  exit 0
fi

bash scripts/install-deps.sh all

export ZORVEK_JOBS=${ZORVEK_JOBS:-$(nproc 2>/dev/null || echo 2)}
export CTEST_OUTPUT_ON_FAILURE=1

for stage in "${selected[@]}"; do
  echo "=== $stage ==="
  start=$SECONDS
  bash "scripts/stages/$stage.sh"
  echo "=== $stage: passed in $((SECONDS - start)) s ==="
done
if [ ${#selected[@]} -eq ${#stages[@]} ]; then
  echo "=== all stages passed ==="
else
  echo "=== ${#selected[@]} of ${#stages[@]} stages passed: ${selected[*]} ==="
fi
