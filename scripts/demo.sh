#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: installs what the library and the tool need (build.list
# only), builds the tool if needed and runs `zorvek demo`.  ZORVEK_JOBS sets
# the parallel build jobs, as for scripts/test.sh (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${ZORVEK_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target zorvek >/dev/null
exec build/release/tools/zorvek demo
