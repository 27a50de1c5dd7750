#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Release build into a scratch prefix, then builds and runs the
# README's examples against the installed tree only: a C and a C++ consumer
# with find_package(zorvek32) and again with pkg-config, the Python ctypes
# example of docs/python.md and the tool session.  (The README's Python
# example uses the package; scripts/stages/58-python.sh runs it.)
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

build=build/release
zv_build release >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libzorvek32.so | head -n 1)")
for f in bin/zorvek include/zorvek32.h include/zorvek32.hpp; do
  test -e "$prefix/$f" || { echo "not installed: $f" >&2; exit 1; }
done

ex=$work/examples
python3 scripts/readme_examples.py README.md "$ex"
python3 scripts/readme_examples.py docs/python.md "$ex"

echo "--- CMake consumer (find_package)"
cmake -S "$ex" -B "$ex/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$ex/build" >/dev/null
"$ex/build/example_c"
"$ex/build/example_cpp"

echo "--- pkg-config consumer"
(cd "$ex" && PKG_CONFIG_PATH=$libdir/pkgconfig bash -euo pipefail build-with-pkg-config.sh)
LD_LIBRARY_PATH=$libdir "$ex/example_c"
LD_LIBRARY_PATH=$libdir "$ex/example_cpp"

echo "--- Python ctypes"
ZORVEK32_LIBRARY=$libdir/libzorvek32.so python3 "$ex/ctypes_example.py"

echo "--- the tool"
mkdir "$ex/session"
(cd "$ex/session" && PATH=$prefix/bin:$PATH bash -euo pipefail ../session.sh) >/dev/null
echo "install and README examples: ok"
