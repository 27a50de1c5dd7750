#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine: wine-run.sh [--win64] PREFIX [PROGRAM [ARGS...]].
# PREFIX is the Wine prefix to use; it is created on first use (once, even
# when several tests start at the same moment), as a 32-bit prefix, or with
# --win64 as a 64-bit one run by Wine's 64-bit loader.  Without a program,
# only makes sure the prefix exists.  No window is ever opened, and Wine's
# own diagnostics stay quiet unless WINEDEBUG says otherwise.
set -eu
arch=win32
if [ "${1:-}" = --win64 ]; then
    arch=win64
    shift
fi
prefix=$1
shift

export WINEPREFIX="$prefix"
export WINEARCH=$arch
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts when the prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY

if [ "$arch" = win64 ]; then
    # Debian's `wine` prefers the 32-bit loader; a 64-bit prefix needs the
    # 64-bit one and its server.
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
    [ -x "$wine" ] || { echo "wine-run: no 64-bit Wine loader (Debian: wine64)" >&2; exit 1; }
    export WINELOADER="$wine"
    if [ -z "${WINESERVER:-}" ] && [ -x /usr/lib/wine/wineserver64 ]; then
        export WINESERVER=/usr/lib/wine/wineserver64
    fi
else
    wine=wine
fi

if [ ! -f "$prefix/.zorvek-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/.zorvek-ready" ]; then
            # The first start of Wine in a prefix sets it up; that takes a
            # while and must happen once.
            if ! "$wine" wineboot --init >"$prefix.log" 2>&1; then
                echo "wine-run: cannot create the Wine prefix $prefix:" >&2
                cat "$prefix.log" >&2
                exit 1
            fi
            touch "$prefix/.zorvek-ready"
        fi
    ) 9>"$prefix.lock"
fi

[ $# -eq 0 ] || exec "$wine" "$@"
