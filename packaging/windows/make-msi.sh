#!/usr/bin/env bash
# make-msi.sh STAGE VERSION OUTPUT: the Windows installer of the install tree STAGE (as
# `cmake --install` lays it out), made with wixl from Tarvex.wxs, then finished with msibuild where
# wixl cannot express what the installer needs:
#  - the RemoveFile table (wixl has no RemoveFile element): settings and keys that the program
#    writes beside itself go on uninstall;
#  - RemoveExistingProducts right after InstallFinalize (wixl puts it after every other action),
#    so that the re-registration of the service after an upgrade comes after the old product left.
set -euo pipefail
stage=${1:?usage: make-msi.sh STAGE VERSION OUTPUT}
version=${2:?usage: make-msi.sh STAGE VERSION OUTPUT}
output=${3:?usage: make-msi.sh STAGE VERSION OUTPUT}
here=$(cd "$(dirname "$0")" && pwd)
# wixl takes the files' sources relative to the current directory only.
stage=$(realpath --relative-to=. "$stage")
sealnet=no
[ -f "$stage/Network/Sealnet.dll" ] && sealnet=yes
rm -f "$output"
wixl -a x64 -D Version="$version" -D SourceDir="$stage" -D Sealnet=$sealnet -o "$output" \
    "$here/Tarvex.wxs"
msibuild "$output" -i "$here/RemoveFile.idt"
msibuild "$output" -q "UPDATE InstallExecuteSequence SET Sequence = 6610 WHERE Action = 'RemoveExistingProducts'"
