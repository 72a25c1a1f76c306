#!/usr/bin/env bash
# The administrator's agent's schedule, as "cmake --install" leaves it: the systemd units pass
# systemd's own check and start the installed tool; the launchd daemons (installed on macOS) are
# well-formed property lists that start the tool with the same commands.
# Usage: schedule_files.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
units="$prefix/lib/systemd/system"
for unit in morvane-poste.service morvane-poste.timer morvane-poste-demandes.service \
    morvane-poste-demandes.path morvane-poste-differees.service morvane-poste-differees.timer; do
    [ -f "$units/$unit" ] || { echo "missing: $unit" >&2; exit 1; }
done
(cd "$units" && systemd-analyze verify --man=no ./morvane-poste.service ./morvane-poste.timer \
    ./morvane-poste-demandes.service ./morvane-poste-demandes.path \
    ./morvane-poste-differees.service ./morvane-poste-differees.timer)
grep -qx "ExecStart=$prefix/bin/morvane-poste mettre-a-jour --tout" "$units/morvane-poste.service"
grep -qx "ExecStart=$prefix/bin/morvane-poste demandes" "$units/morvane-poste-demandes.service"
grep -qx "ExecStart=$prefix/bin/morvane-poste mettre-a-jour --differees --silencieux" \
    "$units/morvane-poste-differees.service"
[ -x "$prefix/bin/morvane-poste" ]

for plist in "$source"/deploy/launchd/*.plist.in; do
    made="$prefix/$(basename "${plist%.in}")"
    sed "s|@MORVANE_POSTE_INSTALLED@|/Applications/Morvane Launcher.app/Contents/MacOS/morvane-poste|" \
        "$plist" >"$made"
    xmllint --noout "$made"
    grep -q "<string>/Applications/Morvane Launcher.app/Contents/MacOS/morvane-poste</string>" "$made"
done
grep -q "<string>demandes</string>" "$prefix/com.quelbrin.morvane-poste.demandes.plist"
grep -q "<key>WatchPaths</key>" "$prefix/com.quelbrin.morvane-poste.demandes.plist"
grep -q "<string>--differees</string>" "$prefix/com.quelbrin.morvane-poste.differees.plist"
grep -q "<key>StartInterval</key>" "$prefix/com.quelbrin.morvane-poste.differees.plist"
echo "schedule files: systemd units verified, launchd daemons well-formed"
