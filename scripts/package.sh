#!/usr/bin/env bash
# Builds the packages into dist/: the Debian package (CPack DEB, from the linux-release tree), the
# Windows installer (an MSI made with wixl from the windows-release tree) and a zip of the Windows
# install tree (CPack ZIP). Only the programs and plug-ins are built, so existing release trees are
# reused. ccache is used when it is installed; nothing requires it.
#
# TARVEX_DIST_DIR names another output directory; TARVEX_PACKAGES=deb or =windows builds one side.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
dist=${TARVEX_DIST_DIR:-$repo/dist}
which=${TARVEX_PACKAGES:-all}

[ "${TARVEX_SKIP_SETUP:-}" = 1 ] || bash scripts/setup-deps.sh

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
version=$(sed -n 's/^project(Tarvex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p "$dist"

# configure_and_build PRESET TARGET...: the preset's tree, and only the targets named (Sealnet too
# where it exists).
configure_and_build() {
    local preset=$1; shift
    cmake --preset "$preset" -Wno-dev "${launcher[@]}" >/dev/null
    local targets=("$@")
    # The list is read whole before it is searched: grep -q would stop at the first match and the
    # build tool, killed by SIGPIPE, would fail the pipeline under pipefail, leaving Sealnet out.
    local known
    known=$(cmake --build --preset "$preset" --target help)
    if grep -q '^Sealnet:' <<<"$known"; then
        targets+=(Sealnet)
    fi
    cmake --build --preset "$preset" -j 2 --target "${targets[@]}"
}

if [ "$which" = all ] || [ "$which" = deb ]; then
    configure_and_build linux-release TarvexServer TarvexQuery Velnet kestrel package_files
    (cd build/linux-release && cpack -G DEB -B "$dist" >/dev/null)
    rm -rf "$dist/_CPack_Packages"
    echo "package: $(ls "$dist"/tarvex_"$version"_*.deb)"
fi

if [ "$which" = all ] || [ "$which" = windows ]; then
    configure_and_build windows-release TarvexServer TarvexQuery Velnet kestrel
    tree=build/windows-release
    stage=$tree/stage
    rm -rf "$stage"
    cmake --install "$tree" --prefix "$stage" --strip >/dev/null
    (cd "$tree" && cpack -G ZIP -B "$dist" >/dev/null)
    rm -rf "$dist/_CPack_Packages"
    msi=$dist/tarvex-$version-windows-x64.msi
    bash packaging/windows/make-msi.sh "$stage" "$version" "$msi"
    echo "package: $dist/tarvex-$version-windows-x64.zip"
    echo "package: $msi"
fi
