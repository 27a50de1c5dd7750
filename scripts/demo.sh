#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: builds zorvek32 and its tool if needed and runs `zorvek demo`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" --target zorvek >/dev/null
exec build/release/tools/zorvek demo
