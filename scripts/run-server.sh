#!/usr/bin/env bash
# Runs the Tarvex server in the foreground on a Debian machine: installs what the build needs,
# builds the linux-release preset, lays out an install tree (TarvexServer, TarvexQuery,
# Network/Velnet.so, Network/Sealnet.so, Network/kestrel.so), stores the default transport (the
# Velnet plug-in on port 3081) when the tree has no settings yet, and runs `TarvexServer --serve`
# until Ctrl-C or SIGTERM.
#
# The tree is out/tarvex in the repository unless TARVEX_INSTALL_DIR names another directory; the
# build goes to build/linux-release unless TARVEX_BUILD_DIR names another one. The tree's settings
# (TarvexServer.ini) and key file (Network/kestrel.key) are kept from run to run.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash scripts/setup-deps.sh

builddir=${TARVEX_BUILD_DIR:-$repo/build/linux-release}
cmake --preset linux-release -B "$builddir" -Wno-dev >/dev/null
cmake --build "$builddir" -j 2 --target TarvexServer TarvexQuery Velnet Sealnet kestrel

build=$builddir/bin
tree=${TARVEX_INSTALL_DIR:-$repo/out/tarvex}
mkdir -p "$tree/Network"
# Replace the files whole (a running copy keeps its old inode) and keep the settings and the key.
for file in TarvexServer TarvexQuery Network/Velnet.so Network/Sealnet.so Network/kestrel.so; do
    install -m 0755 "$build/$file" "$tree/$file.new"
    mv -f "$tree/$file.new" "$tree/$file"
done

if [ ! -f "$tree/TarvexServer.ini" ]; then
    "$tree/TarvexServer" --set-transport "$tree/Network/Velnet.so" 3081
fi

echo "run-server: serving from $tree (Ctrl-C stops)"
"$tree/TarvexServer" --status </dev/null | sed 's/^/run-server: /'
exec "$tree/TarvexServer" --serve
