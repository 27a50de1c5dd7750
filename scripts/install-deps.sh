#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages a purpose needs, if they are missing.  Each
# purpose is a list in scripts/deps/NAME.list (package names, # comments):
#
#   install-deps.sh            the library and the tool only (build.list)
#   install-deps.sh test fuzz  build.list plus the lists named
#   install-deps.sh all        every list: what the whole test command needs
#
# Safe to run again: it installs only what is absent.  Run as root (or with
# sudo available).
set -euo pipefail
cd "$(dirname "$0")/deps"

purposes=(build)
for p in "$@"; do
  if [ "$p" = all ]; then
    purposes=()
    for f in *.list; do purposes+=("${f%.list}"); done
    break
  fi
  [ -f "$p.list" ] || { echo "install-deps: no such purpose: $p (see scripts/deps/)" >&2; exit 2; }
  purposes+=("$p")
done

packages=()
for p in "${purposes[@]}"; do
  read -r -a words <<<"$(sed 's/#.*//' "$p.list" | tr '\n' ' ')"
  packages+=("${words[@]}")
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

need_update=0
if printf '%s\n' "${packages[@]}" | grep -q ':i386$' &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ "$need_update" = 1 ]; then
  echo "install-deps: installing ${missing[*]:-(package lists only)}" >&2
  "${sudo_cmd[@]}" apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
fi
