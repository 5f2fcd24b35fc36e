#!/usr/bin/env bash
# The one test command: installs what is missing, builds the Linux and Windows presets, runs every
# test of both (Windows under Wine), builds the ThreadSanitizer suite and checks that i686 links.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh || exit 1

jobs=$(nproc)
status=0
results=()
step() { # step NAME COMMAND...: run, remember the outcome, keep going so one failure shows all.
    local name=$1; shift
    echo "=== $name: $*"
    if "$@"; then results+=("ok      $name"); else results+=("FAILED  $name"); status=1; fi
}

# Xvfb for the Windows tests that open windows; Wine needs a display for those only.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=:97
fi
cleanup() {
    # Every Wine prefix of the Windows tree (the shared one and the suites' own: the dialogs', the
    # process tests'), so that no persistent wineserver outlives the run.
    local prefix
    for prefix in "$PWD"/build/windows/*wineprefix*/; do
        [ -d "$prefix" ] && WINEPREFIX=${prefix%/} wineserver -k 2>/dev/null
    done
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    true
}
trap cleanup EXIT

for preset in linux windows linux-tsan windows-x86; do
    step "configure $preset" cmake --preset "$preset" -Wno-dev >/dev/null
    step "build $preset" cmake --build --preset "$preset" -j "$jobs"
done
# The interoperability tests run the Windows peers of the Linux tests from this build under Wine.
export TARVEX_WINDOWS_BUILD_DIR=$PWD/build/windows
step "test linux" ctest --preset linux
step "test windows (Wine)" ctest --preset windows
step "test linux-tsan" ctest --preset linux-tsan --no-tests=ignore
# The packages: built from the release presets, the Debian one installed and purged in a scratch
# root, the Windows installer run under Wine in a prefix of its own.
step "package deb" bash scripts/test-packages.sh deb
step "package msi (Wine)" bash scripts/test-packages.sh msi
# Every fuzz target for 20 s from its committed seeds (clang, libFuzzer, ASan + UBSan).
step "configure fuzz" cmake --preset fuzz -Wno-dev >/dev/null
step "build fuzz" cmake --build --preset fuzz -j "$jobs"
step "fuzz" bash scripts/fuzz-all.sh 20

echo "=== summary"
printf '%s\n' "${results[@]}"
passed=0; failed=0
for r in "${results[@]}"; do case $r in ok*) passed=$((passed+1));; *) failed=$((failed+1));; esac; done
echo "steps: $passed passed, $failed failed"
exit $status
