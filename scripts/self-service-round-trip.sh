#!/usr/bin/env bash
# A self-service round trip on a Linux machine standing for a managed Mac, with the programs that
# ship: the agent (morvane-poste, run by the superuser) and the window of the launcher run by the
# user nobody under a virtual screen. /Library and /Applications are private to the run (tmpfs in
# a mount namespace of its own; empty folders are made at / for them when missing, and removed
# after). Needs the superuser and a plain build (build/plain). Prints each step; the pictures of
# the window before, while and after it asks are in build/self-service/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/plain"
out="$root/build/self-service"
if [ "$(id -u)" -ne 0 ]; then
    echo "self-service-round-trip: run it as the superuser (the agent is the superuser's)" >&2
    exit 2
fi
if [ "${1:-}" != inside ]; then
    created=()
    for folder in /Library /Applications; do
        if [ ! -e "$folder" ]; then
            mkdir "$folder"
            created+=("$folder")
        fi
    done
    status=0
    unshare -m --propagation private "$0" inside || status=$?
    for folder in "${created[@]}"; do rmdir "$folder"; done
    exit $status
fi
mount -t tmpfs -o mode=0755 tmpfs /Library
mount -t tmpfs -o mode=0755 tmpfs /Applications
rm -rf "$out"
mkdir -p "$out/home"
chown nobody "$out/home"
"$build/make_demo_suite" "$out/Morvane Tools" > /dev/null
chmod -R a+rX "$out/Morvane Tools"
settings="/Library/Application Support/Morvane Launcher"
mkdir -p "$settings"
printf '{"source": "%s", "mises_a_jour": "administrateur"}\n' "$out/Morvane Tools" \
    > "$settings/gere.json"
echo "\$ morvane-poste demandes    # the agent's first run makes the spool"
"$build/morvane-poste" demandes || true
ls -ld "$settings/demandes" | awk '{print $1, $3, "demandes"}'

display=:$((70 + RANDOM % 20))
Xvfb "$display" -screen 0 1280x900x24 > /dev/null 2>&1 &
xvfb=$!
launcher=
trap 'kill $launcher $xvfb 2> /dev/null || true' EXIT
sleep 1
export DISPLAY=$display
setpriv --reuid=nobody --regid=nogroup --clear-groups -- env HOME="$out/home" \
    "$build/morvane-launcher" > "$out/fenetre.log" 2>&1 &
launcher=$!
timeout 60 xdotool search --sync --name "^Morvane Launcher( |\$)" > /dev/null
sleep 3
echo "\$ ps -o user,comm    # the window"
ps -o user=,comm= -p "$launcher"
import -window root "$out/1-avant.png"
# "Demander l'installation" on Chutiers, the third card of the demo suite in a 1240×820 window.
xdotool mousemove 1136 171 click 1
sleep 2
import -window root "$out/2-demandee.png"
echo "\$ ls -ln demandes    # the window's request, nobody's"
ls -ln "$settings/demandes" | tail -n +2 | awk '{print $1, $3, $NF}'
echo "\$ morvane-poste demandes"
status=0
"$build/morvane-poste" demandes || status=$?
echo "statut : $status"
sleep 5
import -window root "$out/3-reponse.png"
echo "\$ cat etat.json"
cat "$settings/etat.json"
echo "pictures: $out/1-avant.png $out/2-demandee.png $out/3-reponse.png"
