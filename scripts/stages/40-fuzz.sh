#!/usr/bin/env bash
# Every fuzz target, built with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, fuzzed for a short bounded time (20 s each
# unless ZORVEK_FUZZ_SECONDS says otherwise).  scripts/fuzz-long.sh runs
# them longer.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/fuzz-run.sh "${ZORVEK_FUZZ_SECONDS:-20}"
