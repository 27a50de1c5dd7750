#!/usr/bin/env bash
# The main job: builds zorvek32 if needed and runs its demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)" --target zorvek32_demo >/dev/null
exec build/release/zorvek32_demo
