#!/bin/sh
# The real launcher under a virtual display, with a fresh home: its window appears, it stays up
# while idle, and it ends with status 0 when its window is closed.
# Usage: launcher_smoke.sh LAUNCHER CLOSE_WINDOW VERSION
set -u
launcher=$1
close_window=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

HOME="$work/home" xvfb-run -a -s "-screen 0 1280x900x24" sh -c '
    "$1" > "$2/out.log" 2>&1 &
    pid=$!
    xdotool search --sync --name "^Morvane Launcher( |\$)" > /dev/null &
    search=$!
    # Gives the window 60 seconds to appear.
    i=0; while kill -0 $search 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
    if kill -0 $search 2>/dev/null; then kill $search; echo "no window appeared"; kill $pid; exit 1; fi
    sleep 2
    if ! kill -0 $pid 2>/dev/null; then echo "the launcher ended while idle"; cat "$2/out.log"; exit 1; fi
    "$3" "Morvane Launcher" || { kill $pid; exit 1; }
    i=0; while kill -0 $pid 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
    if kill -0 $pid 2>/dev/null; then echo "the launcher did not end when its window closed"; kill -9 $pid; exit 1; fi
    wait $pid
    status=$?
    echo "launcher exit status: $status"
    exit $status
' smoke "$launcher" "$work" "$close_window"
status=$?
grep -qF "=== Démarrage Morvane Launcher $version ===" "$work/home/Library/Logs/Morvane Launcher.log" || {
    echo "no start banner in the log"
    exit 1
}
exit $status
