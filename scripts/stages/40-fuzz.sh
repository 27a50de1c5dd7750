#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every fuzz target built with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer and fuzzed for a short bounded time (20 s each
# unless ZORVEK_FUZZ_SECONDS says otherwise).  The standalone runner replays
# the seed corpora in the other stages: natively in the Linux builds, under
# valgrind, and under Wine in the Windows build.  scripts/fuzz-long.sh runs
# the fuzzers longer.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/fuzz-run.sh "${ZORVEK_FUZZ_SECONDS:-20}"
