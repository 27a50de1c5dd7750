#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and testing zorvek32 needs on a Debian machine, if
# it is missing.  Safe to run again: it installs only what is absent.
# Run as root (or with sudo available).
set -euo pipefail

packages=(
  cmake make g++ pkg-config python3 file
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev libboost-dev libtiff-dev
  libcli11-dev sharutils
  clang libclang-rt-14-dev valgrind
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ "${need_update:-0}" = 1 ]; then
  echo "install-deps: installing ${missing[*]:-(package lists only)}" >&2
  "${sudo_cmd[@]}" apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
fi
