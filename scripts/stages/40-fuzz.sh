#!/usr/bin/env bash
# Fuzzing.  First the fuzz corpora replayed by the standalone runner in a
# 32-bit Windows build under Wine (the Linux stages replay them natively);
# then every fuzz target built with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer and fuzzed for a short bounded time (20 s each
# unless ZORVEK_FUZZ_SECONDS says otherwise).  scripts/fuzz-long.sh runs
# them longer.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  build=build/fuzz-wine
  cmake -S . -B "$build" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=i686 \
    -DCMAKE_C_COMPILER=i686-w64-mingw32-gcc-posix -DCMAKE_CXX_COMPILER=i686-w64-mingw32-g++-posix \
    -DCMAKE_EXE_LINKER_FLAGS=-static -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
    -DZORVEK_BUILD_TESTS=OFF -DZORVEK_BUILD_TOOLS=OFF -DZORVEK_BUILD_FUZZ=ON -DZORVEK_WERROR=ON >/dev/null
  cmake --build "$build" -j "$ZORVEK_JOBS" --target zorvek32_fuzz
  WINEDEBUG=-all WINEPREFIX="$PWD/build/wine-fuzz" \
    ctest --test-dir "$build/fuzz" -j "$ZORVEK_JOBS" --output-on-failure
else
  echo "40-fuzz: mingw-w64 or wine missing, no Windows corpus replay" >&2
  exit 1
fi

bash scripts/fuzz-run.sh "${ZORVEK_FUZZ_SECONDS:-20}"
