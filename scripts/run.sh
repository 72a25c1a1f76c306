#!/usr/bin/env bash
# Builds the launcher and starts it on a ready-made sample suite, in a demo home folder of its
# own (build/demo-home), so that nothing of the real home or of /Applications is touched.
# Without a display it runs under a virtual one, saves a screenshot and says where.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build/plain -G Ninja >/dev/null
cmake --build build/plain --parallel "$(nproc)" --target morvane-launcher make_demo_suite

demo_home="$PWD/build/demo-home"
build/plain/make_demo_suite "$demo_home/Dev/Morvane/Morvane Tools" "$demo_home/Applications/Morvane Tools"
settings="$demo_home/Library/Application Support/Morvane Launcher"
mkdir -p "$settings"
if [ ! -e "$settings/install.txt" ]; then
    printf '%s' "$demo_home/Applications/Morvane Tools" > "$settings/install.txt"
fi

if [ -n "${DISPLAY:-}" ]; then
    HOME="$demo_home" exec build/plain/morvane-launcher
fi

screenshot="$PWD/build/morvane-launcher.png"
rm -f "$screenshot"
HOME="$demo_home" xvfb-run -a -s "-screen 0 1240x820x24" sh -c '
    "$1" &
    pid=$!
    timeout 60 xdotool search --sync --name "^Morvane Launcher\$" > /dev/null
    sleep 3
    import -window root "$2"
    kill $pid
    wait $pid 2>/dev/null || true
' run build/plain/morvane-launcher "$screenshot"
if [ -s "$screenshot" ]; then
    echo "Pas d'écran : le launcher a tourné dans un écran virtuel. Capture d'écran : $screenshot"
else
    echo "Pas de capture d'écran : le launcher n'a pas ouvert sa fenêtre." >&2
    exit 1
fi
