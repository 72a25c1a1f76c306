#!/bin/sh
# The launcher updating itself, seen from outside: a launcher installed in the home's
# Applications is offered a newer version by its source folder; "Tout mettre à jour" replaces
# the running copy, the old process exits with 0, the old bundle goes to the Trash and the new
# version starts about a second later.
# Usage: self_update.sh LAUNCHER
set -u
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"

info_plist() { # version executable
    cat <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.quelbrin.morvanelauncher</string>
<key>CFBundleShortVersionString</key><string>$1</string>
<key>CFBundleExecutable</key><string>$2</string>
</dict></plist>
PLIST
}

installed="$home/Applications/Morvane Launcher.app"
mkdir -p "$installed/Contents/MacOS"
info_plist 1.4.0 morvane-launcher > "$installed/Contents/Info.plist"
cp "$launcher" "$installed/Contents/MacOS/morvane-launcher"

source="$work/source/Morvane Tools"
newer="$source/Morvane Launcher.app"
mkdir -p "$newer/Contents/MacOS"
info_plist 1.5.1 relance > "$newer/Contents/Info.plist"
printf '#!/bin/sh\ndate +%%s.%%N > "%s/relaunched"\nsleep 30\n' "$work" > "$newer/Contents/MacOS/relance"
chmod +x "$newer/Contents/MacOS/relance"

settings="$home/Library/Application Support/Morvane Launcher"
mkdir -p "$settings" "$home/.Trash"
printf '%s' "$source" > "$settings/source.txt"
printf '%s' "$home/Applications/Morvane Tools" > "$settings/install.txt"

HOME="$home" xvfb-run -a -s "-screen 0 1240x820x24" sh -c '
    "$1" > "$2/out.log" 2>&1 &
    pid=$!
    timeout 60 xdotool search --sync --name "^Morvane Launcher( |\$)" > /dev/null || exit 1
    # "Tout mettre à jour (1)" is the right-most button of the top bar. A slow start (a loaded
    # machine, the sanitizers) may not show it at once: click again until the launcher goes.
    attempt=0
    while kill -0 $pid 2>/dev/null && [ $attempt -lt 10 ]; do
        sleep 1
        xdotool mousemove 1190 31 sleep 0.3 click 1
        i=0; while kill -0 $pid 2>/dev/null && [ $i -lt 30 ]; do sleep 0.1; i=$((i + 1)); done
        attempt=$((attempt + 1))
    done
    if kill -0 $pid 2>/dev/null; then echo "the old launcher is still running"; kill $pid; exit 1; fi
    wait $pid
    status=$?
    date +%s.%N > "$2/exited"
    echo "old launcher exit status: $status"
    i=0; while [ ! -e "$2/relaunched" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    pkill -x relance
    exit $status
' update "$installed/Contents/MacOS/morvane-launcher" "$work"
status=$?
[ $status -eq 0 ] || { echo "exit status $status"; cat "$work/out.log"; exit 1; }
grep -q "<string>1.5.1</string>" "$installed/Contents/Info.plist" || { echo "new version not in place"; exit 1; }
grep -q "<string>1.4.0</string>" "$home/.Trash/Morvane Launcher.app/Contents/Info.plist" || {
    echo "old version not in the Trash"; exit 1; }
[ -e "$work/relaunched" ] || { echo "the new version did not start"; exit 1; }
grep -q "Launcher mis à jour : relance de la nouvelle version" "$home/Library/Logs/Morvane Launcher.log" || {
    echo "no self-update line in the log"; exit 1; }
echo "relaunched $(echo "$(cat "$work/relaunched") - $(cat "$work/exited")" | bc 2>/dev/null) s after the old launcher's exit"
