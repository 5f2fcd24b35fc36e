#!/usr/bin/env bash
# Runs a Windows program under Wine: the CMAKE_CROSSCOMPILING_EMULATOR of the windows preset.
# A private prefix beside the build tree (or $TARVEX_WINEPREFIX), WINEDEBUG=-all, and a persistent
# wineserver so that a service survives its last client. The prefix is made once, under a lock.
set -euo pipefail
exe=${1:?usage: wine-run.sh program.exe [args...]}

if [ -z "${TARVEX_WINEPREFIX:-}" ]; then
    dir=$(cd "$(dirname "$exe")" && pwd)
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    [ -f "$dir/CMakeCache.txt" ] || dir=$(cd "$(dirname "$exe")" && pwd)
    TARVEX_WINEPREFIX=$dir/wineprefix
fi
export WINEPREFIX=$TARVEX_WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64

mkdir -p "$WINEPREFIX"
(
    flock 9
    if [ ! -f "$WINEPREFIX/.tarvex-ready" ]; then
        # Made under a server of its own, which is then let go: the server that wineboot starts
        # is not persistent, and while it winds down a second service manager can come up beside
        # the first one, each answering some of the clients. Waiting for it to end leaves the new
        # prefix saved and quiet before the persistent server below takes over.
        wineboot -i >/dev/null 2>&1 9>&- || true
        wineserver -w 9>&- || true
        touch "$WINEPREFIX/.tarvex-ready"
    fi
    # Persistent for the run. When this call starts the server (status 0; 2 means one already
    # runs), the prefix's own background processes (services, devices) are started here with no
    # standard handles of ours, so that a test runner waiting for its pipes to close is not held up
    # by them; later calls find them running and pay for neither.
    if wineserver -p >/dev/null 2>&1 9>&-; then
        wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$WINEPREFIX.lock"

# Keep the lock's descriptor out of the program and of any wineserver it starts.
exec wine "$@" 9>&-
