#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the README's examples the three ways a project takes the
# library, each against nothing but what that way provides:
#  - the installed shared module (Release build, scratch prefix): C and C++
#    with find_package(zorvek32) and with pkg-config, the Python ctypes
#    example and the tool session;
#  - the installed static library (preset static, BUILD_SHARED_LIBS=OFF):
#    the same CMake consumer and pkg-config --static;
#  - the source tree added with add_subdirectory (the same consumer, with
#    add_subdirectory(zorvek32) in place of find_package).
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
trap 'echo "50-install: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

build=build/release
zv_build release >/dev/null
cmake --preset static >/dev/null
cmake --build build/static -j "$ZORVEK_JOBS" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ex=$work/examples
python3 scripts/readme_examples.py README.md "$ex"
python3 scripts/readme_examples.py docs/python.md "$ex"

echo "-- installed shared module"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libzorvek32.so.*.*' | head -n 1)")
for f in bin/zorvek include/zorvek32.h include/zorvek32.hpp share/doc/zorvek32/LICENSE; do
  test -e "$prefix/$f" || { echo "not installed: $f" >&2; exit 1; }
done
# The usual links: the name programs link with, and the SONAME.
test "$(readlink "$libdir/libzorvek32.so")" = libzorvek32.so.3
test "$(readlink "$libdir/libzorvek32.so.3")" = "$(basename "$(find "$libdir" -name 'libzorvek32.so.*.*')")"
readelf -d "$libdir/libzorvek32.so.3" | grep -q 'Library soname: \[libzorvek32.so.3\]'

echo "--- CMake consumer (find_package)"
cp -r "$ex" "$work/shared"
cmake -S "$work/shared" -B "$work/shared/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/shared/build" >/dev/null
"$work/shared/build/example_c"
"$work/shared/build/example_cpp"

echo "--- pkg-config consumer"
(cd "$work/shared" && PKG_CONFIG_PATH=$libdir/pkgconfig bash -euo pipefail build-with-pkg-config.sh)
LD_LIBRARY_PATH=$libdir "$work/shared/example_c" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/shared/example_cpp" >/dev/null

echo "--- Python ctypes"
ZORVEK32_LIBRARY=$libdir/libzorvek32.so.3 python3 "$ex/ctypes_example.py"

echo "--- the tool"
mkdir "$work/session"
(cd "$work/session" && PATH=$prefix/bin:$PATH bash -euo pipefail "$ex/session.sh") >/dev/null

echo "-- installed static library"
sprefix=$work/static-prefix
cmake --install build/static --prefix "$sprefix" >/dev/null
slibdir=$(dirname "$(find "$sprefix" -name libzorvek32.a | head -n 1)")
if find "$sprefix" -name 'libzorvek32.so*' | grep -q .; then
  echo "the static build installed a shared module" >&2
  exit 1
fi
cp -r "$ex" "$work/static"
cmake -S "$work/static" -B "$work/static/build" -DCMAKE_PREFIX_PATH="$sprefix" >/dev/null
cmake --build "$work/static/build" >/dev/null
(cd "$work/static" && sed 's/--libs zorvek32/--libs --static zorvek32/' build-with-pkg-config.sh |
   PKG_CONFIG_PATH=$slibdir/pkgconfig bash -euo pipefail)
for program in build/example_c build/example_cpp example_c example_cpp; do
  if ldd "$work/static/$program" | grep -q libzorvek32; then
    echo "$program loads a shared zorvek32" >&2
    exit 1
  fi
  "$work/static/$program" >/dev/null
done
echo "static: the programs carry the library"

echo "-- add_subdirectory"
sub=$work/subdir
cp -r "$ex" "$sub"
# The README's consumer with add_subdirectory in place of find_package.
sed 's/^find_package(zorvek32 .*)$/add_subdirectory(zorvek32)/' "$ex/CMakeLists.txt" >"$sub/CMakeLists.txt"
grep -q '^add_subdirectory(zorvek32)$' "$sub/CMakeLists.txt"
ln -s "$PWD" "$sub/zorvek32"
cmake -S "$sub" -B "$sub/build" >/dev/null
cmake --build "$sub/build" -j "$ZORVEK_JOBS" >/dev/null
"$sub/build/example_c" >/dev/null
"$sub/build/example_cpp" >/dev/null
echo "install and README examples: ok"
