#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...].
# PREFIX is the Wine prefix to use; it is created on first use (once, even
# when several tests start at the same moment).  No window is ever opened and
# Wine's own diagnostics stay quiet unless WINEDEBUG says otherwise.
set -eu
prefix=$1
shift

export WINEPREFIX="$prefix"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts when the prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$prefix/.ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/.ready" ]; then
            rm -rf "$prefix"
            wineboot --init >/dev/null 2>&1 || true
            # Let the first server write the new registry before it is used.
            wineserver --wait || true
            [ -f "$prefix/system.reg" ] || { echo "wine-run: cannot create Wine prefix $prefix" >&2; exit 1; }
            touch "$prefix/.ready"
        fi
    ) 9>"$prefix.lock"
fi

exec wine "$@"
