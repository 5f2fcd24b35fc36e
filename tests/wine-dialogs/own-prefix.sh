#!/usr/bin/env bash
# Runs a Windows test program under Wine in a prefix of its own (the first argument), then ends
# that prefix's wineserver and whatever still runs in it: the dialogs the suite starts, and the
# service it installs to see the status buttons change, stay away from the other Windows suites.
set -uo pipefail
prefix=${1:?usage: own-prefix.sh PREFIX program.exe [args...]}
shift
here=$(cd "$(dirname "$0")/../.." && pwd)
TARVEX_WINEPREFIX=$prefix "$here/scripts/wine-run.sh" "$@"
status=$?
WINEPREFIX=$prefix wineserver -k 2>/dev/null
exit $status
