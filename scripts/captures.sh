#!/usr/bin/env bash
# Pictures of the window in the states a reviewer asks to see, taken under a virtual screen on
# the demo suite and server of scripts/run.sh: build/captures/*.png. The places clicked are those
# of the demo suite's cards in a 1240×820 window.
set -euo pipefail
if [ $# -eq 0 ]; then
    cd "$(dirname "$0")/.."
    rm -rf build/captures
    mkdir -p build/captures
    MORVANE_DEMO_RATE=300 MORVANE_DEMO_SESSION="$PWD/scripts/captures.sh" exec scripts/run.sh
fi

launcher="$1"
out="$(cd "$(dirname "$0")/.." && pwd)/build/captures"
# A copy of the demo home, so that what the pictures install stays out of the demo.
home="$(mktemp -d)/home"
trap 'rm -rf "$(dirname "$home")"' EXIT
cp -a "$2" "$home"
rm -rf "$home/Library/Caches/Morvane Launcher/en_ligne" # contents the demo downloaded before
settings="$home/Library/Application Support/Morvane Launcher"
printf '%s' "$home/Applications/Morvane Tools" > "$settings/install.txt"
chutiers="$home/Applications/Morvane Tools/Chutiers.app/Contents/MacOS/Chutiers"
log="$home/Library/Logs/Morvane Launcher.log"
cards=("Archive Projet" "Avid Reset" "Chutiers" "Copie Rushes" "Débit Disque" "Gabarit"
    "Grand Ménage" "Info Média" "Marqueurs" "Nexis Mount" "Photogrammes" "Proxys" "Timecode")

pid=
start_launcher() {
    HOME="${1:-$home}" "$launcher" > /dev/null 2>&1 &
    pid=$!
    timeout 60 xdotool search --sync --name "^Morvane Launcher( |\$)" > /dev/null
    sleep 2
}
stop_launcher() {
    kill "$pid"
    wait "$pid" 2> /dev/null || true
}
shot() {
    sleep "${2:-1}"
    import -window root "$out/$1.png"
    echo "$out/$1.png"
}
click() {
    xdotool mousemove "$1" "$2" click 1
}

# A new station: no source chosen yet, nothing installed (a home of its own, without the demo's
# installed apps): the settings row and what to choose.
new_station="$(dirname "$home")/poste-neuf"
cp -a "$home" "$new_station"
rm -rf "$new_station/Applications/Morvane Tools"
rm -f "$new_station/Library/Application Support/Morvane Launcher/source.txt"
printf '%s' "$new_station/Applications/Morvane Tools" \
    > "$new_station/Library/Application Support/Morvane Launcher/install.txt"
start_launcher "$new_station"
shot premier-lancement
# A search that keeps nothing.
click 935 31
xdotool type --delay 40 "étalonnage"
shot recherche-vide
stop_launcher

# From here on the station works (a source gives its list, apps of it are installed): no
# first-run sentence above the settings row, whose place the cards take.

# Chutiers runs while its update is offered.
"$chutiers" &
app=$!
start_launcher
shot app-ouverte 3
xdotool mousemove 922 195
shot nouveautes-survol 1.5
click 1180 195
shot menu-chutiers
click 1110 211
shot nouveautes
xdotool key Escape
click 1050 195
shot question-mise-a-jour
xdotool key Escape
stop_launcher
kill "$app"

# A full disk: the install folder on a volume of 64 KiB (where this machine lets root mount
# one), room for some of the eight apps "Tout installer" starts: the cards that failed say why
# in French, the bottom line sums up.
small="$(dirname "$home")/petit-volume"
mkdir -p "$small"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=64k tmpfs "$small" 2>/dev/null; then
    printf '%s' "$small" > "$settings/install.txt"
    start_launcher
    click 1035 31
    shot disque-plein 8
    # The menu of the first card that failed (cards in name order, three a row): it leads to the
    # log.
    failed="$(sed -n 's/^\[[^]]*\] fenêtre ([^)]*) : échec : \([^:]*\) : .*/\1/p' "$log" | head -n 1)"
    index=0
    for name in "${cards[@]}"; do
        if [ "$name" = "$failed" ]; then
            click $((522 + 329 * (index % 3))) $((195 + 126 * (index / 3)))
            shot menu-echec
            break
        fi
        index=$((index + 1))
    done
    stop_launcher
    umount "$small"
    printf '%s' "$home/Applications/Morvane Tools" > "$settings/install.txt"
fi

# Online, a slow download: its pace and "Annuler", then the card as it was.
printf 'en-ligne' > "$settings/source.txt"
start_launcher
sleep 3
click 834 195
shot telechargement 4
click 840 195
shot telechargement-annule 1.5
stop_launcher
rm -f "$settings/source.txt"
