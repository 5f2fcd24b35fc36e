#!/usr/bin/env bash
# Captures the configuration dialogs as the terminal shows them, as text, into docs/:
#   docs/terminal-server-dialog.txt   TarvexServer without arguments (the server dialog, Velnet's
#                                     server page hosted in it)
#   docs/terminal-client-page.txt     TarvexQuery --configure (Velnet's client page)
# Usage: bash scripts/capture-terminal-dialogs.sh [BUILD_DIR]   (default: build/linux; it is
# configured and built when it has no TarvexServer yet). Runs in a temporary install tree and a tmux
# server of its own, so nothing else is touched.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/linux}"
if [ ! -x "$build/bin/TarvexServer" ]; then
    preset="$(basename "$build")"
    cmake --preset "$preset" -Wno-dev >/dev/null
    cmake --build --preset "$preset" --target TarvexServer TarvexQuery Velnet kestrel -j2
fi
tree="$(mktemp -d /tmp/tarvex-capture-XXXXXX)"
socket="tarvex-capture-$$"
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
    rm -rf "$tree"
}
trap cleanup EXIT
mkdir -p "$tree/Network"
cp "$build/bin/TarvexServer" "$build/bin/TarvexQuery" "$tree/"
cp "$build/bin/Network/Velnet.so" "$build/bin/Network/kestrel.so" "$tree/Network/"

# capture OUTPUT COLUMNS ROWS TEXT COMMAND: runs the command in a terminal of that size, waits until
# the screen shows TEXT, writes the screen (trailing blanks and empty last lines dropped).
capture() {
    local output="$1" columns="$2" rows="$3" text="$4" command="$5"
    tmux -L "$socket" -f /dev/null new-session -d -s capture -x "$columns" -y "$rows" \
        "cd '$tree' && ASAN_OPTIONS=detect_leaks=0 $command; sleep 60"
    for _ in $(seq 1 200); do
        if tmux -L "$socket" capture-pane -p -t capture | grep -qF "$text"; then
            tmux -L "$socket" capture-pane -p -t capture | sed -e 's/[[:space:]]*$//' |
                sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$output"
            tmux -L "$socket" kill-server
            echo "wrote $output"
            return 0
        fi
        sleep 0.1
    done
    echo "capture: '$text' did not show; the screen was:" >&2
    tmux -L "$socket" capture-pane -p -t capture >&2
    return 1
}

mkdir -p "$root/docs"
capture "$root/docs/terminal-server-dialog.txt" 100 36 "TCP/IP module ver.1.0.3" ./TarvexServer
capture "$root/docs/terminal-client-page.txt" 60 28 "Use non-secure connection" \
    "./TarvexQuery --configure 'monitor.example.org:3081'"
