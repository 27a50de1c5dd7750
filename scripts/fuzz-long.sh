#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: scripts/fuzz-long.sh [SECONDS_PER_TARGET] [TARGET...]
#
# Fuzzes the targets of fuzz/ for longer than the test command does: 10
# minutes per target unless told otherwise, on every core.  The corpora grow
# in build/fuzz/corpus/ and carry over to the next run; faults are saved in
# build/fuzz/artifacts/.  Larger inputs: ZORVEK_FUZZ_FLAGS=-max_len=65536.
# Every target at once on a shared machine:
#   ZORVEK_FUZZ_PARALLEL=14 nice -n 19 scripts/fuzz-long.sh 1200
# then fold the new coverage into the seeds (docs/testing.md):
#   build/fuzz/fuzz/fuzz_T -merge=1 fuzz/corpus/T build/fuzz/corpus/T
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh fuzz
seconds=${1:-600}
[ $# -gt 0 ] && shift
exec bash scripts/fuzz-run.sh "$seconds" "$@"
