#!/bin/sh
# The real launcher's window closed while an update task runs: the process ends at once with
# status 0. The installed copy being updated is running and refuses to quit, so the task is
# still waiting for it (up to 10 seconds) when the window closes.
# Usage: close_during_task.sh LAUNCHER CLOSE_WINDOW
set -u
launcher=$1
close_window=$2
work=$(mktemp -d)
home="$work/home"
app_pid=
trap '[ -n "$app_pid" ] && kill -9 $app_pid 2>/dev/null; rm -rf "$work"' EXIT

info_plist() { # version
    cat <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.quelbrin.outiltenace</string>
<key>CFBundleName</key><string>Outil Tenace</string>
<key>CFBundleShortVersionString</key><string>$1</string>
<key>CFBundleExecutable</key><string>outil-tenace</string>
</dict></plist>
PLIST
}

# The running copy: asked to quit, it says so and goes on.
installed="$home/Applications/Morvane Tools/Outil Tenace.app"
mkdir -p "$installed/Contents/MacOS"
info_plist 1.0 > "$installed/Contents/Info.plist"
cat > "$installed/Contents/MacOS/outil-tenace" <<SCRIPT
#!/bin/sh
trap 'touch "$work/asked-to-quit"' TERM
while :; do sleep 0.1; done
SCRIPT
chmod +x "$installed/Contents/MacOS/outil-tenace"

source="$work/source/Morvane Tools"
mkdir -p "$source/Outil Tenace.app/Contents/MacOS"
info_plist 2.0 > "$source/Outil Tenace.app/Contents/Info.plist"
cp "$installed/Contents/MacOS/outil-tenace" "$source/Outil Tenace.app/Contents/MacOS/"

settings="$home/Library/Application Support/Morvane Launcher"
mkdir -p "$settings"
printf '%s' "$source" > "$settings/source.txt"
printf '%s' "$home/Applications/Morvane Tools" > "$settings/install.txt"

"$installed/Contents/MacOS/outil-tenace" &
app_pid=$!

HOME="$home" xvfb-run -a -s "-screen 0 1240x820x24" sh -c '
    "$1" > "$2/out.log" 2>&1 &
    pid=$!
    timeout 60 xdotool search --sync --name "^Morvane Launcher( |\$)" > /dev/null || exit 1
    # "Tout mettre à jour (1)" is the right-most button of the top bar; a slow start may not
    # show it at once: click until the update task asks the running copy to quit. The app is
    # open, so the launcher asks first: Return answers "Quitter et mettre à jour".
    attempt=0
    while [ ! -e "$2/asked-to-quit" ] && [ $attempt -lt 20 ]; do
        xdotool mousemove 1190 31 sleep 0.3 click 1 sleep 0.5 key Return
        i=0; while [ ! -e "$2/asked-to-quit" ] && [ $i -lt 20 ]; do sleep 0.1; i=$((i + 1)); done
        attempt=$((attempt + 1))
    done
    if [ ! -e "$2/asked-to-quit" ]; then echo "no update task started"; kill $pid; exit 1; fi
    "$3" "Morvane Launcher" || { kill $pid; exit 1; }
    # The task would wait for the app for up to 10 seconds: the launcher must not.
    i=0; while kill -0 $pid 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    if kill -0 $pid 2>/dev/null; then echo "the launcher did not end when its window closed"; kill -9 $pid; exit 1; fi
    wait $pid
    status=$?
    echo "launcher exit status: $status"
    exit $status
' close "$launcher" "$work" "$close_window"
status=$?
[ $status -eq 0 ] || { echo "exit status $status"; cat "$work/out.log"; exit 1; }
if grep -q "PANIC" "$home/Library/Logs/Morvane Launcher.log"; then
    echo "the launcher panicked on its way out:"
    cat "$home/Library/Logs/Morvane Launcher.log"
    exit 1
fi
# The task did not get to its end: the old copy is still in place.
grep -q "<string>1.0</string>" "$installed/Contents/Info.plist" || { echo "the task went on"; exit 1; }
