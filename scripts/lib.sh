# SPDX-License-Identifier: MIT
# Shared by the test stages: sourced, not run.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ZORVEK_JOBS=${ZORVEK_JOBS:-$(nproc 2>/dev/null || echo 2)}

# zv_build PRESET: configures and builds the CMake preset PRESET
# (CMakePresets.json holds every build the stages use).
zv_build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$ZORVEK_JOBS"
}

# zv_build_and_test PRESET [ctest options...]: builds PRESET and runs its
# test preset.
zv_build_and_test() {
  local preset=$1; shift
  zv_build "$preset"
  ctest --preset "$preset" -j "$ZORVEK_JOBS" "$@"
}
