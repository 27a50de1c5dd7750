#!/usr/bin/env bash
# The whole test suite, the many-threads test above all, built with
# ThreadSanitizer (gcc): any data race fails the run.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  zv_build_and_test tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVEK_SANITIZE=thread -DZORVEK_BUILD_FUZZ=ON
