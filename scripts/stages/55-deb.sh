#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages as a Debian user meets them: builds libzorvek32-3,
# libzorvek32-dev and zorvek with CPack (preset deb), checks them with
# lintian (errors fail), installs them for real with apt-get, builds the
# README's C and C++ examples against /usr with no extra flags (plain
# compiler, find_package, pkg-config) and runs them, runs `zorvek demo` and
# the completion from the package, then removes the packages and whatever
# apt-get brought in with them.  The machine is left as it was, also when a
# step fails or the stage is interrupted.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
trap 'echo "55-deb: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

packages=(libzorvek32-3 libzorvek32-dev zorvek)
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
apt_get() {
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -y -qq -o DPkg::Lock::Timeout=900 "$@"
}
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 2>/dev/null | awk '$1 ~ /^.i/ {print $2}' | sort; }

for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    echo "55-deb: $p is already installed; remove it first (this stage installs and removes its own)" >&2
    exit 1
  fi
done
for f in /usr/local/include/zorvek32.h /usr/local/include/zorvek32.hpp /usr/local/lib/libzorvek32.so; do
  if [ -e "$f" ]; then
    echo "55-deb: $f exists and would shadow the packages' files" >&2
    exit 1
  fi
done

build=build/deb
cmake --preset deb >/dev/null
cmake --build "$build" -j "$ZORVEK_JOBS" >/dev/null
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
debs=()
for p in "${packages[@]}"; do
  f=$(echo "$PWD/$build/packages/${p}_"*.deb)
  [ -f "$f" ] || { echo "55-deb: no package $p in $build/packages" >&2; exit 1; }
  debs+=("$f")
done

echo "--- packages"
for f in "${debs[@]}"; do
  printf '%s  %s bytes  Depends: %s\n' "$(basename "$f")" "$(stat -c %s "$f")" "$(dpkg-deb -f "$f" Depends)"
  dpkg-deb -f "$f" Version | grep -qx "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ||
    { echo "55-deb: $(basename "$f") has version $(dpkg-deb -f "$f" Version)" >&2; exit 1; }
done

echo "--- lintian"
lint_status=0
lintian --fail-on error "${debs[@]}" >"$build/lintian.txt" 2>&1 || lint_status=$?
grep -v '^running with root privileges' "$build/lintian.txt" || true
if [ "$lint_status" -ne 0 ]; then echo "55-deb: lintian reports errors" >&2; exit 1; fi

work=$(mktemp -d)
before=$work/before
installed >"$before"
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  # Everything that was not there before: our packages and what they pulled in.
  local added
  added=$(installed | comm -13 "$before" - | tr '\n' ' ')
  if [ -n "$added" ]; then
    echo "--- removing $added"
    apt_get purge $added >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; status=1; }
  fi
  if ! installed | cmp -s "$before" -; then
    echo "55-deb: the installed packages differ from before the stage" >&2
    status=1
  fi
  if compgen -G "/usr/lib/*/libzorvek32.so*" >/dev/null || [ -e /usr/include/zorvek32.h ] || [ -e /usr/bin/zorvek ]; then
    echo "55-deb: files left behind after removing the packages" >&2
    status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "--- apt-get install"
apt_get install "${debs[@]}" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }

echo "--- the installed module"
libdir=$(dirname "$(dpkg -L libzorvek32-3 | grep '/libzorvek32\.so\.[0-9]*$')")
readelf -d "$libdir/libzorvek32.so.3" | grep -q 'Library soname: \[libzorvek32.so.3\]'
test "$(readlink "$libdir/libzorvek32.so.3")" = "$(basename "$(dpkg -L libzorvek32-3 | grep '/libzorvek32\.so\.[0-9.]*[0-9]$' | sort | tail -n 1)")"
test "$(readlink "$libdir/libzorvek32.so")" = libzorvek32.so.3
cache=$(/sbin/ldconfig -p)
grep -Eq "libzorvek32\.so\.3 \(.*\) => .*/libzorvek32\.so\.3$" <<<"$cache"
python3 scripts/abi.py symbols "$libdir/libzorvek32.so.3" --major 3

ex=$work/examples
python3 scripts/readme_examples.py README.md "$ex" >/dev/null
cd "$ex"
uses_package_module() {  # the program loads the packaged module, not another copy
  local found
  found=$(ldd "$1" | awk '$1 == "libzorvek32.so.3" {print $3}')
  [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$libdir/libzorvek32.so.3")" ]
}

echo "--- plain compiler, no flags but the library"
cc example.c -lzorvek32 -o example_c
c++ -std=c++20 example.cpp -lzorvek32 -o example_cpp
./example_c && ./example_cpp >/dev/null
uses_package_module example_c && uses_package_module example_cpp

echo "--- pkg-config"
rm -f example_c example_cpp
bash -euo pipefail build-with-pkg-config.sh
./example_c >/dev/null && ./example_cpp >/dev/null

echo "--- CMake find_package"
cmake -S . -B build >/dev/null
cmake --build build >/dev/null
build/example_c >/dev/null && build/example_cpp >/dev/null
uses_package_module build/example_cpp

echo "--- zorvek from the package"
test "$(command -v zorvek)" = /usr/bin/zorvek
zorvek --version
zorvek demo >/dev/null
mkdir session && (cd session && bash -euo pipefail ../session.sh >/dev/null)
zcat /usr/share/man/man1/zorvek.1.gz | grep -q '^\.SS "zorvek unpack"'
# bash-completion's loader finds the completion by the command's name.
# bash-completion's loader finds the completion by the command's name
# (and answers 124, "try again", when it has loaded one).
bash --norc -c 'source /usr/share/bash-completion/bash_completion
  _completion_loader zorvek; [ $? = 124 ] && complete -p zorvek >/dev/null &&
  COMP_WORDS=(zorvek unp) COMP_CWORD=1 && _zorvek && [ "${COMPREPLY[*]}" = unpack ]'
cd - >/dev/null
echo "Debian packages: ok"
