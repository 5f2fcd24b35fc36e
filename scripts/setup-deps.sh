#!/usr/bin/env bash
# Installs what the build, the tests and the run command need on a fresh Debian 12 machine (as root).
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libcap-dev libsystemd-dev libssl-dev
    mingw-w64 libgcrypt-mingw-w64-dev wine wine64 xvfb xauth
    xdotool imagemagick # the Wine dialog screenshot (scripts/screenshot-windows-dialog.sh)
    procps util-linux psmisc
    systemd # systemd-analyze: the exposure level of the unit that --install writes
    libnewt-dev libslang2-dev tmux
    dpkg-dev lintian wixl msitools python3 man-db init-system-helpers adduser
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
