#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every x86 processor path chosen for real: the Release build's kernel,
# C-interface, C++-interface and allocator tests and the fuzz corpus replay
# run under qemu-x86_64 with older processor models, so that the loader's
# resolvers pick each kernel on a processor that lacks the faster
# instructions, and the same bytes must come out:
#
#   qemu64     SSE2 only: every kernel in its portable (or SSE2) form
#   core2duo   SSSE3, no PCLMUL: block reversal with byte shuffles
#   Westmere   PCLMUL and SSE4.1, no AVX: carry-less CRC folding
#   Haswell    AVX2 without VPCLMULQDQ: 256-bit XOR, 128-bit CRC folding
#
# The kernel tests skip the forms the processor lacks; which ones each model
# skips is checked too, so a qemu whose models change is noticed rather
# than quietly testing something else.  Left out under emulation: the
# tests over buffers above 4 GiB (CppLarge.*, lengths rather than processor
# paths, a minute each when emulated) and the tool's tests (the tool uses
# the same module).  Uses build/release from the Linux stage, or builds it.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

build=${ZORVEK_X86_BUILD:-build/release}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DZORVEK_BUILD_TESTS=ON -DZORVEK_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
    -DZORVEK_BUILD_FUZZ=ON >/dev/null
fi
cmake --build "$build" -j "$ZORVEK_JOBS"

# model:forms its kernel tests must skip (all others must run)
models=(
  "qemu64:clmul vpclmul avx2 ssse3"
  "core2duo:clmul vpclmul avx2"
  "Westmere:vpclmul avx2"
  "Haswell:vpclmul"
)
all_forms="clmul vpclmul avx2 ssse3"
logs="$build/x86-cpus"
mkdir -p "$logs"

run() {  # run MODEL NAME PROGRAM [ARGS...]: quiet unless it fails
  local model=$1 name=$2 log="$logs/$1-$2.log"; shift 2
  if ! qemu-x86_64 -cpu "$model" "$@" >"$log" 2>&1; then
    echo "x86-cpus: $name failed under -cpu $model:" >&2
    tail -40 "$log" >&2
    exit 1
  fi
}

for entry in "${models[@]}"; do
  model=${entry%%:*} lacks=${entry#*:}
  start=$SECONDS
  run "$model" kernels "$build/tests/zorvek32_kernel_tests"
  for form in $all_forms; do
    skipped=$(grep -c "^\[  SKIPPED \] .*/$form " "$logs/$model-kernels.log" || true)
    case " $lacks " in
      *" $form "*) want=yes ;;
      *) want=no ;;
    esac
    if [ "$want" = yes ] && [ "$skipped" = 0 ]; then
      echo "x86-cpus: qemu's $model model has $form, which this stage expects it to lack" >&2; exit 1
    fi
    if [ "$want" = no ] && [ "$skipped" != 0 ]; then
      echo "x86-cpus: qemu's $model model lacks $form, which this stage expects it to have" >&2; exit 1
    fi
  done
  run "$model" words "$build/tests/zorvek32_pack_words_test"
  run "$model" c-interface "$build/tests/zorvek32_tests"
  run "$model" cxx-interface "$build/tests/zorvek32_cpp_tests" --gtest_filter='-CppLarge.*'
  [ -x "$build/tests/zorvek32_alloc_fail_test" ] &&
    run "$model" alloc-fail "$build/tests/zorvek32_alloc_fail_test"
  replayed=0
  for corpus in fuzz/corpus/*/; do
    name=$(basename "$corpus")
    [ -x "$build/fuzz/fuzz_$name" ] || continue
    run "$model" "fuzz-$name" "$build/fuzz/fuzz_$name" "$corpus"
    replayed=$((replayed + 1))
  done
  if [ "$replayed" = 0 ]; then
    echo "x86-cpus: $build has no fuzz targets to replay the corpora (configure it with -DZORVEK_BUILD_FUZZ=ON)" >&2
    exit 1
  fi
  echo "x86-cpus: -cpu $model (lacks: $lacks): all passed, $replayed corpora replayed, $((SECONDS - start)) s"
done
