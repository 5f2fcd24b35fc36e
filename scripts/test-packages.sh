#!/usr/bin/env bash
# Tests of the packages that scripts/package.sh makes:
#   test-packages.sh deb   the Debian package: contents and permissions, lintian, and a life cycle
#                          in a scratch root (an overlay of this machine's root in a mount namespace
#                          of its own, so neither the machine's dpkg database nor its services are
#                          touched): install, settings and key through /etc, a query answered by the
#                          installed program, upgrade keeps the admin's files, remove, purge leaves
#                          nothing behind.
#   test-packages.sh msi   the Windows installer under Wine, in a prefix of its own: msiexec /i, the
#                          files and the service, a query answered by the installed service, an
#                          upgrade that keeps settings, key and service, msiexec /x removes files,
#                          service and event source.
# Each builds its package first (reusing the release trees). Needs root (mounts, chroot).
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
kind=${1:?usage: test-packages.sh deb|msi}
dist=$repo/build/packages-dist
failures=0

check() { # check DESCRIPTION COMMAND...: run, report, count failures and go on.
    local what=$1; shift
    if "$@"; then
        echo "ok      $what"
    else
        echo "FAILED  $what"
        failures=$((failures + 1))
    fi
}

quiet() { # quiet COMMAND...: its output only when it fails.
    local out
    out=$("$@" 2>&1) || { echo "$out"; return 1; }
}

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

version=$(sed -n 's/^project(Tarvex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

if [ "$kind" = deb ]; then
    TARVEX_SKIP_SETUP=1 TARVEX_DIST_DIR=$dist TARVEX_PACKAGES=deb bash scripts/package.sh >/dev/null ||
        { echo "FAILED  package build"; exit 1; }
    deb=$dist/tarvex_${version}_amd64.deb
    check "package built" test -s "$deb"

    # Every entry with its mode, owner and link target, against the layout the README describes.
    contents=$(dpkg-deb -c "$deb" | awk '{ link = ($7 == "->") ? " -> " $8 : ""; print $1, $2, $6 link }' |
        sed 's|\./|/|' | sort -k3)
    expected=$(sort -k3 <<LIST
drwxr-xr-x root/root /lib/
drwxr-xr-x root/root /lib/systemd/
drwxr-xr-x root/root /lib/systemd/system/
-rw-r--r-- root/root /lib/systemd/system/tarvex.service
drwxr-xr-x root/root /usr/
drwxr-xr-x root/root /usr/bin/
lrwxrwxrwx root/root /usr/bin/TarvexQuery -> ../lib/tarvex/TarvexQuery
drwxr-xr-x root/root /usr/lib/
drwxr-xr-x root/root /usr/lib/tarvex/
drwxr-xr-x root/root /usr/lib/tarvex/Network/
lrwxrwxrwx root/root /usr/lib/tarvex/Network/Velnet.ini -> /etc/tarvex/Velnet.ini
-rw-r--r-- root/root /usr/lib/tarvex/Network/Velnet.so
lrwxrwxrwx root/root /usr/lib/tarvex/Network/kestrel.key -> /etc/tarvex/kestrel.key
-rw-r--r-- root/root /usr/lib/tarvex/Network/kestrel.so
-rwxr-xr-x root/root /usr/lib/tarvex/TarvexQuery
-rwxr-xr-x root/root /usr/lib/tarvex/TarvexServer
lrwxrwxrwx root/root /usr/lib/tarvex/TarvexServer.ini -> /etc/tarvex/TarvexServer.ini
drwxr-xr-x root/root /usr/sbin/
lrwxrwxrwx root/root /usr/sbin/TarvexServer -> ../lib/tarvex/TarvexServer
drwxr-xr-x root/root /usr/share/
drwxr-xr-x root/root /usr/share/doc/
drwxr-xr-x root/root /usr/share/doc/tarvex/
-rw-r--r-- root/root /usr/share/doc/tarvex/changelog.gz
-rw-r--r-- root/root /usr/share/doc/tarvex/copyright
drwxr-xr-x root/root /usr/share/man/
drwxr-xr-x root/root /usr/share/man/man1/
-rw-r--r-- root/root /usr/share/man/man1/TarvexQuery.1.gz
drwxr-xr-x root/root /usr/share/man/man8/
-rw-r--r-- root/root /usr/share/man/man8/TarvexServer.8.gz
LIST
    )
    if [ -n "$(dpkg-deb -c "$deb" | grep -i sealnet)" ]; then
        expected=$(printf '%s\n%s\n' "$expected" "$(sort -k3 <<LIST
lrwxrwxrwx root/root /usr/lib/tarvex/Network/Sealnet.ini -> /etc/tarvex/Sealnet.ini
-rw-r--r-- root/root /usr/lib/tarvex/Network/Sealnet.so
lrwxrwxrwx root/root /usr/lib/tarvex/Network/sealnet.key -> /etc/tarvex/sealnet.key
LIST
        )" | sort -k3)
    fi
    check "contents and permissions (dpkg-deb -c)" diff <(echo "$expected") <(echo "$contents")
    check "maintainer scripts executable, control files not" \
        test "$(dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - | awk '{print $1, $6}' | sort -k2 | tr '\n' ' ')" = \
        "-rw-r--r-- ./control -rw-r--r-- ./md5sums -rwxr-xr-x ./postinst -rwxr-xr-x ./postrm -rwxr-xr-x ./prerm "
    lintian_out=$(lintian --fail-on error "$deb" 2>&1)
    check "lintian reports no errors" test $? -eq 0
    echo "$lintian_out" | grep -v "running with root privileges" | sed 's/^/lintian: /'

    # The life cycle in a scratch root. The inner script runs chrooted; its checks print ok/FAILED.
    scratch=$(mktemp -d /tmp/tarvex-deb-test-XXXXXX)
    mkdir -p "$scratch/upper" "$scratch/work" "$scratch/root"
    cp "$deb" "$scratch/tarvex.deb"
    port=$(free_port)
    cat >"$scratch/life.sh" <<'INNER'
set -u
port=$1
failures=0
check() { local what=$1; shift; if "$@"; then echo "ok      $what"; else echo "FAILED  $what"; failures=$((failures + 1)); fi; }
quiet() { local out; out=$("$@" 2>&1) || { echo "$out"; return 1; }; }
answered() { # answered FILE: the installed client gets "Success" from the installed server.
    /usr/sbin/TarvexServer --serve >/tmp/serve.log 2>&1 &
    local server=$! i
    for i in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done
    TarvexQuery --timeout 20 --threshold 4294967295 "127.0.0.1:$port$2" >"$1" 2>&1
    kill "$server"; wait "$server"
    grep -qx Success "$1"
}

check "dpkg -i" quiet dpkg -i /tmp/tarvex.deb
check "TarvexServer --version answers" test "$(TarvexServer --version)" = "TarvexServer @VERSION@"
check "TarvexQuery --version answers" test "$(TarvexQuery --version)" = "TarvexQuery @VERSION@"
check "default settings in /etc/tarvex, reached through the link" \
    grep -qx 'Transport DLL path=/usr/lib/tarvex/Network/Velnet.so' /etc/tarvex/TarvexServer.ini
check "settings link intact" test -L /usr/lib/tarvex/TarvexServer.ini
check "status reads the settings" sh -c 'TarvexServer --status </dev/null | grep -qx "Transport config string: 3081"'
check "unit enabled" test "$(readlink /etc/systemd/system/multi-user.target.wants/tarvex.service)" = /lib/systemd/system/tarvex.service
check "shipped unit is what --install writes" \
    sh -c '/usr/lib/tarvex/TarvexServer --print-unit | cmp -s - /lib/systemd/system/tarvex.service'
check "the tree passes the service's ownership check (links to files not written yet)" sh -c \
    '! /usr/lib/tarvex/TarvexServer --install 2>&1 | grep "users other than root"'
check "man pages" sh -c 'man -w TarvexServer.8 && man -w TarvexQuery.1' >/dev/null
check "set the admin's transport" TarvexServer --set-transport /usr/lib/tarvex/Network/Velnet.so "$port;secureavail" >/dev/null
check "key generated into /etc/tarvex, owner only" sh -c \
    'TarvexQuery --generate-key >/dev/null && test -L /usr/lib/tarvex/Network/kestrel.key && test "$(stat -c %a /etc/tarvex/kestrel.key)" = 600'
check "the installed server answers the installed client, encrypted" answered /tmp/query1 ";secureonly"
cp /etc/tarvex/TarvexServer.ini /tmp/settings.before
cp /etc/tarvex/kestrel.key /tmp/key.before
check "upgrade (dpkg -i again)" quiet dpkg -i /tmp/tarvex.deb
check "upgrade keeps the admin's settings" cmp -s /etc/tarvex/TarvexServer.ini /tmp/settings.before
check "upgrade keeps the key" cmp -s /etc/tarvex/kestrel.key /tmp/key.before
check "dpkg -r" quiet dpkg -r tarvex
check "program removed" test ! -e /usr/lib/tarvex/TarvexServer -a ! -e /usr/sbin/TarvexServer
check "settings and key kept until purge" test -f /etc/tarvex/TarvexServer.ini -a -f /etc/tarvex/kestrel.key
check "dpkg -P" quiet dpkg -P tarvex
check "settings and key purged" test ! -e /etc/tarvex
check "unit's enablement and mask purged" sh -c \
    '! test -e /etc/systemd/system/multi-user.target.wants/tarvex.service && ! test -L /etc/systemd/system/tarvex.service'
rm -f /tmp/tarvex.deb /tmp/query1 /tmp/serve.log /tmp/settings.before /tmp/key.before
exit $failures
INNER
    sed -i "s/@VERSION@/$version/g" "$scratch/life.sh"
    # shellcheck disable=SC2016
    unshare --mount --propagation private bash -c '
        set -e
        s=$1; port=$2
        mount -t overlay overlay -o "lowerdir=/,upperdir=$s/upper,workdir=$s/work" "$s/root"
        mount --bind /proc "$s/root/proc"
        mount --bind /dev "$s/root/dev"
        mount -t tmpfs tmpfs "$s/root/run"
        mount -t tmpfs tmpfs "$s/root/tmp"
        cp "$s/tarvex.deb" "$s/life.sh" "$s/root/tmp/"
        chroot "$s/root" bash /tmp/life.sh "$port"
    ' inner "$scratch" "$port"
    inner_status=$?
    check "life cycle in a scratch root" test $inner_status -eq 0
    # Nothing of the package is left: in the overlay's upper layer, beyond dpkg's own records and
    # the directories it copied up, there is no file, and no directory the machine does not have.
    leftovers=$(cd "$scratch/upper" && find . -mindepth 1 \( -type d -o -type c \) -prune -o -print |
        grep -v -E '^\./var/(lib/dpkg|log|cache/debconf|cache/man|lib/man-db)/' || true)
    leftdirs=$(cd "$scratch/upper" && find . -mindepth 1 -type d | while read -r d; do
        [ -d "/$d" ] || echo "$d"; done)
    check "nothing left after purge" test -z "$leftovers$leftdirs"
    [ -z "$leftovers$leftdirs" ] || echo "left: $leftovers $leftdirs"
    rm -rf "$scratch"
fi

if [ "$kind" = msi ]; then
    TARVEX_SKIP_SETUP=1 TARVEX_DIST_DIR=$dist TARVEX_PACKAGES=windows bash scripts/package.sh >/dev/null ||
        { echo "FAILED  package build"; exit 1; }
    msi=$dist/tarvex-$version-windows-x64.msi
    check "installer built" test -s "$msi"
    check "zip of the Windows tree" test "$(unzip -Z1 "$dist/tarvex-$version-windows-x64.zip" | grep -v '/$' | sed 's|^[^/]*/||' | sort | tr '\n' ' ')" = \
        "$( (printf '%s\n' Network/Velnet.dll Network/kestrel.dll TarvexQuery.exe TarvexServer.exe
             unzip -Z1 "$dist/tarvex-$version-windows-x64.zip" | grep -o 'Network/Sealnet.dll') | sort | tr '\n' ' ')"

    # A prefix of this test's own, made fresh: nothing but the installer's service lives there.
    export TARVEX_WINEPREFIX=$dist/msi-wineprefix
    WINEPREFIX=$TARVEX_WINEPREFIX wineserver -k 2>/dev/null
    rm -rf "$TARVEX_WINEPREFIX" "$TARVEX_WINEPREFIX.lock"
    wine_run() { timeout 120 scripts/wine-run.sh "$@"; }
    program_files=$TARVEX_WINEPREFIX/drive_c/Program\ Files/Tarvex
    cp "$msi" "$dist/test.msi"
    msi_path='Z:'$(echo "$dist/test.msi" | tr / '\\')
    port=$(free_port)

    check "msiexec /i quietly" quiet wine_run msiexec /i "$msi_path" /qn "TRANSPORTCONFIG=$port"
    installed=$( (cd "$program_files" 2>/dev/null && find . -type f | sort | tr '\n' ' '))
    expected_files="./Network/Velnet.dll ./Network/kestrel.dll ./TarvexQuery.exe ./TarvexServer.exe ./TarvexServer.ini "
    [ -n "$(unzip -Z1 "$dist/tarvex-$version-windows-x64.zip" | grep Sealnet.dll)" ] &&
        expected_files="./Network/Sealnet.dll $expected_files"
    check "files in Program Files\\Tarvex" test "$installed" = "$expected_files"
    check "transport stored from TRANSPORTCONFIG" grep -q "^Transport config string=$port" "$program_files/TarvexServer.ini"
    service_key=$(wine_run reg query 'HKLM\SYSTEM\CurrentControlSet\Services\Tarvex' 2>&1 | tr -d '\r')
    check "service starts with the system, runs the installed program" sh -c \
        'echo "$1" | grep -Eq "Start +REG_DWORD +0x2$" && echo "$1" | grep -q "Program Files.Tarvex.TarvexServer.exe"' - "$service_key"
    check "event source registered" quiet wine_run reg query 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Tarvex' /v EventMessageFile
    check "service known to the service manager" quiet wine_run sc query Tarvex
    answered() { # the installed service, started, answers the installed client
        quiet wine_run sc start Tarvex || return 1
        for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.2; done
        local answer
        answer=$(wine_run 'C:\Program Files\Tarvex\TarvexQuery.exe' --timeout 30 --threshold 4294967295 \
            "127.0.0.1:$port" 2>&1 | tr -d '\r')
        [ "$answer" = Success ] || { echo "answer: $answer"; return 1; }
    }
    check "sc start Tarvex, and the installed service answers the installed client" answered
    check "key generated beside the cipher library" quiet wine_run 'C:\Program Files\Tarvex\TarvexQuery.exe' --generate-key
    cp "$program_files/TarvexServer.ini" "$dist/settings.before"
    cp "$program_files/Network/kestrel.key" "$dist/key.before"

    # An upgrade to the next version, over the running service.
    next=$(echo "$version" | awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }')
    check "installer of the next version" bash packaging/windows/make-msi.sh "$repo/build/windows-release/stage" "$next" "$dist/next.msi"
    next_path='Z:'$(echo "$dist/next.msi" | tr / '\\')
    check "upgrade: msiexec /i of the next version" quiet wine_run msiexec /i "$next_path" /qn
    check "upgrade keeps the settings" cmp -s "$program_files/TarvexServer.ini" "$dist/settings.before"
    check "upgrade keeps the key" cmp -s "$program_files/Network/kestrel.key" "$dist/key.before"
    uninstall_keys=$(wine_run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r')
    check "upgrade leaves one product installed, the next version" sh -c \
        'test "$(echo "$1" | grep -cE "DisplayName +REG_SZ +Tarvex$")" = 1 && echo "$1" | grep -qE "DisplayVersion +REG_SZ +$2$"' \
        - "$uninstall_keys" "$next"
    check "after the upgrade the service answers again" answered
    msi_path=$next_path
    check "msiexec /x quietly (service running)" quiet wine_run msiexec /x "$msi_path" /qn
    check "files, settings and key removed" test ! -e "$program_files"
    check "service removed" sh -c '! timeout 120 scripts/wine-run.sh sc query Tarvex >/dev/null 2>&1'
    check "event source removed" sh -c "! timeout 120 scripts/wine-run.sh reg query 'HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tarvex' >/dev/null 2>&1"
    WINEPREFIX=$TARVEX_WINEPREFIX wineserver -k 2>/dev/null
    rm -rf "$TARVEX_WINEPREFIX" "$TARVEX_WINEPREFIX.lock" "$dist/test.msi" "$dist/next.msi" \
        "$dist/settings.before" "$dist/key.before"
fi

exit $((failures > 0))
