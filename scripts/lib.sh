# SPDX-License-Identifier: MIT
# Shared by the test stages: sourced, not run.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ZORVEK_JOBS=${ZORVEK_JOBS:-$(nproc 2>/dev/null || echo 2)}

# zv_build_and_test NAME [cmake options...]: configures build/NAME with the
# tests on and warnings as errors, builds it and runs its ctest.
zv_build_and_test() {
  local name=$1; shift
  cmake -S . -B "build/$name" -DZORVEK_BUILD_TESTS=ON -DZORVEK_WERROR=ON "$@" >/dev/null
  cmake --build "build/$name" -j "$ZORVEK_JOBS"
  ctest --test-dir "build/$name" -j "$ZORVEK_JOBS" --output-on-failure
}
