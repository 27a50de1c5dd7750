#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed Windows kit as a host developer meets it:
#   kit-test.sh BUILD_DIR host_linked.c report.txt VERSION   (examples beside host_linked.c)
# installs BUILD_DIR into a scratch folder, moves the installed tree, checks
# its files and that none names a folder of this machine, builds the host
# against the moved kit with mingw-w64 (find_package, the document's
# CMakeLists.txt) and with clang-cl/lld-link (lib/zorvek32.lib), runs both
# under Wine, and checks that CPack's ZIP holds the same files.
# Tools come from the environment: ZORVEK_CMAKE, ZORVEK_CPACK,
# ZORVEK_TOOLCHAIN, ZORVEK_EMULATOR and what msvc/build-host.sh needs.
set -euo pipefail
build=$(cd "$1" && pwd) host=$2 report=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
examples=$(dirname "$host")
read -r -a emulator <<<"$ZORVEK_EMULATOR"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "kit: $*" >&2; exit 1; }

"$ZORVEK_CMAKE" --install "$build" --prefix "$work/installed" >/dev/null
# Moved to a folder whose name has a space, as "Program Files" has.
kit="$work/moved kit"
mv "$work/installed" "$kit"

(cd "$kit" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/files"
for f in bin/zorvek32.dll bin/zorvek32.dll.debug include/zorvek32.h lib/zorvek32.lib \
         lib/zorvek32.def lib/libzorvek32.dll.a lib/cmake/zorvek32/zorvek32Config.cmake \
         lib/cmake/zorvek32/zorvek32ConfigVersion.cmake lib/cmake/zorvek32/zorvek32Targets.cmake \
         share/doc/zorvek32/LICENSE share/doc/zorvek32/windows.md; do
  grep -qxF "$f" "$work/files" || fail "not installed: $f"
done
# Nothing of the build machine: not the source or build folder, not the
# folder it was installed to (binary files included).
for path in "$source_dir" "$build" "$work/installed"; do
  if found=$(grep -rlF "$path" "$kit"); then
    fail "names $path: $found"
  fi
done
cmp -s "$kit/bin/zorvek32.dll" "$build/bin/zorvek32.dll" || fail "the installed DLL is not the tested one"

# run NAME EXE: the host's report under Wine, with the kit's DLL beside it.
run() {
  cp "$kit/bin/zorvek32.dll" "$(dirname "$2")/"
  local out
  out=$(cd "$(dirname "$2")" && "${emulator[@]}" "$2" | tr -d '\r') || fail "$1: exit status $?"
  [ "$out" = "$(cat "$report")" ] || fail "$1 printed:"$'\n'"$out"
  echo "kit: $1 host: every operation as on Linux"
}

mkdir "$work/mingw"
cp "$host" "$examples/CMakeLists.txt" "$work/mingw/"
"$ZORVEK_CMAKE" -S "$work/mingw" -B "$work/mingw/build" -DCMAKE_TOOLCHAIN_FILE="$ZORVEK_TOOLCHAIN" \
  -DCMAKE_BUILD_TYPE=Release -Dzorvek32_DIR="$kit/lib/cmake/zorvek32" >/dev/null
"$ZORVEK_CMAKE" --build "$work/mingw/build" >/dev/null
run mingw "$work/mingw/build/host_linked.exe"

mkdir "$work/msvc"
sh "$here/msvc/build-host.sh" "$host" "$kit/include" "$kit/lib/zorvek32.lib" "$work/msvc/host_linked.exe"
run clang-cl "$work/msvc/host_linked.exe"

# The ZIP: one folder named after the version, holding the same files.
(cd "$build" && "$ZORVEK_CPACK" -G ZIP -B "$work/package" >/dev/null)
zip=$(ls "$work"/package/zorvek32-"$version"-win*.zip) || fail "no zorvek32-$version-win*.zip"
python3 - "$zip" "$work/files" <<'PY' || fail "the ZIP differs from the installed tree"
import sys, zipfile, os
zip_path, listing = sys.argv[1], sys.argv[2]
top = os.path.basename(zip_path)[:-len(".zip")] + "/"
names = [n for n in zipfile.ZipFile(zip_path).namelist() if not n.endswith("/")]
if any(not n.startswith(top) for n in names):
    sys.exit(f"entries outside {top}")
got = sorted(n[len(top):] for n in names)
want = open(listing).read().split()
if got != want:
    sys.exit(f"zip: {got}\nkit: {want}")
PY
echo "kit: $(basename "$zip"): the installed tree"
