#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test of zorvek32: installs what is missing, then runs each stage
# in scripts/stages/ in name order (Linux Release and sanitizer builds, the
# Windows DLL under Wine, and the rest).  Stops at the first failing stage.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh all

export ZORVEK_JOBS=${ZORVEK_JOBS:-$(nproc 2>/dev/null || echo 2)}
export CTEST_OUTPUT_ON_FAILURE=1

for stage in scripts/stages/*.sh; do
  echo "=== $(basename "$stage" .sh) ==="
  start=$SECONDS
  bash "$stage"
  echo "=== $(basename "$stage" .sh): passed in $((SECONDS - start)) s ==="
done
echo "=== all stages passed ==="
