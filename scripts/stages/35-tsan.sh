#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test suite, the many-threads test above all, built with
# ThreadSanitizer (gcc): any data race fails the run.  The tool's Python
# tests are left out (the tsan test preset says why), and the tool itself
# runs on one thread.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

zv_build_and_test tsan
