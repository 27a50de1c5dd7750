#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Linux: Release build with warnings as errors, then the same tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, given the way
# distributions and fuzzing services give them (-fsanitize= in the usual
# compiler and linker flags; the ZORVEK_SANITIZE option is the fuzz stage's);
# both replay the fuzz corpora through the standalone runner.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

zv_build_and_test release
zv_build_and_test sanitize
