#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine: wine-run.sh PREFIX [PROGRAM [ARGS...]].
# PREFIX is the Wine prefix to use; it is created on first use (once, even
# when several tests start at the same moment).  Without a program, only
# makes sure the prefix exists.  No window is ever opened, and Wine's own
# diagnostics stay quiet unless WINEDEBUG says otherwise.
set -eu
prefix=$1
shift

export WINEPREFIX="$prefix"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts when the prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$prefix/.zorvek-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/.zorvek-ready" ]; then
            # The first start of Wine in a prefix sets it up; that takes a
            # while and must happen once.
            if ! wineboot --init >"$prefix.log" 2>&1; then
                echo "wine-run: cannot create the Wine prefix $prefix:" >&2
                cat "$prefix.log" >&2
                exit 1
            fi
            touch "$prefix/.zorvek-ready"
        fi
    ) 9>"$prefix.lock"
fi

[ $# -eq 0 ] || exec wine "$@"
