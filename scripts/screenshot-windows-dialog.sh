#!/usr/bin/env bash
# Makes docs/server-dialog-windows.png: TarvexServer.exe's configuration dialog under Wine, with
# the Velnet plug-in listed and its server page hosted (port 3081, "use secure connection if
# available", a generated key), photographed from an X server of the script's own.
#
#   bash scripts/screenshot-windows-dialog.sh [WINDOWS_BUILD_DIR]   (default: build/windows)
#
# Needs a built windows preset (cmake --preset windows && cmake --build --preset windows), Xvfb,
# xdotool and ImageMagick's import. Everything runs in a temporary install tree and a Wine prefix
# under it, on a display no one else uses, and all of it is ended and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$(cd "${1:-build/windows}" && pwd)
bin=$build/bin
for file in TarvexServer.exe TarvexQuery.exe Network/Velnet.dll Network/kestrel.dll; do
    [ -f "$bin/$file" ] || { echo "screenshot: $bin/$file is missing; build the windows preset" >&2; exit 1; }
done
for tool in Xvfb xdotool import wine wineserver winepath; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tarvex-screenshot-XXXXXX)
tree=$work/tree
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
xvfb_pid=
wine_pid=
cleanup() {
    [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null
    wineserver -k 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the first free number from 70 on.
display=70
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=:$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$tree/Network"
cp "$bin/TarvexServer.exe" "$bin/TarvexQuery.exe" "$tree/"
cp "$bin/Network/Velnet.dll" "$bin/Network/kestrel.dll" "$tree/Network/"

wineboot -i >/dev/null 2>&1
# No window manager runs here: Wine draws the frames and captions itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
wine "$tree/TarvexQuery.exe" --generate-key >/dev/null
wine "$tree/TarvexServer.exe" --set-transport "$(winepath -w "$tree/Network/Velnet.dll")" \
    "3081;secureavail" >/dev/null

wine "$tree/TarvexServer.exe" >/dev/null 2>&1 &
wine_pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Tarvex Server' | head -1)
[ -n "$window" ] || { echo "screenshot: the dialog did not show" >&2; exit 1; }

# The dialog paints after it maps: take pictures until two in a row are the same.
mkdir -p "$repo/docs"
previous=
for attempt in $(seq 50); do
    import -window "$window" -strip "$work/shot-$attempt.png"
    if [ -n "$previous" ] && cmp -s "$previous" "$work/shot-$attempt.png"; then
        break
    fi
    previous=$work/shot-$attempt.png
    sleep 0.2
done
cp "$work/shot-$attempt.png" "$repo/docs/server-dialog-windows.png"
echo "screenshot: docs/server-dialog-windows.png ($(identify -format '%wx%h' "$repo/docs/server-dialog-windows.png"))"
