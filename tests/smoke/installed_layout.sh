#!/bin/sh
# "cmake --install" gives a working launcher: installed in a prefix of its own, it starts and
# uses the stand-ins installed beside it (the installed sips is replaced by a wrapper that notes
# each call, and the launcher converts a source folder's icon through it).
# Usage: installed_layout.sh BUILD_DIR
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" 2>&1 || {
    cat "$work/install.log"; exit 1; }
libexec="$work/prefix/libexec/morvane-launcher"
for tool in ditto xattr lsregister osascript open sips defaults; do
    [ -x "$libexec/$tool" ] || { echo "missing installed stand-in: $tool"; exit 1; }
done
# The station tool's front becomes the whole tool, installed beside the stand-ins.
[ -x "$libexec/morvane-poste-outil" ] || { echo "missing installed whole station tool"; exit 1; }
"$work/prefix/bin/morvane-poste" --version | grep -q '^morvane-poste ' || {
    echo "the installed station tool does not run"; exit 1; }
mv "$libexec/sips" "$libexec/sips.real"
printf '#!/bin/sh\necho "$@" >> "%s/sips-calls"\nexec "%s/sips.real" "$@"\n' "$work" "$libexec" > "$libexec/sips"
chmod +x "$libexec/sips"

# A source folder with one app and its icon, made with the demo generator.
mkdir -p "$work/home/Dev/Morvane"
"$build/make_demo_suite" "$work/home/Dev/Morvane/Morvane Tools" > /dev/null || exit 1
mkdir -p "$work/home/Library/Application Support/Morvane Launcher"
printf '%s' "$work/home/Applications/Morvane Tools" \
    > "$work/home/Library/Application Support/Morvane Launcher/install.txt"

HOME="$work/home" xvfb-run -a -s "-screen 0 1280x900x24" sh -c '
    "$1" > "$2/out.log" 2>&1 &
    pid=$!
    i=0
    while [ ! -s "$2/sips-calls" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
    kill $pid
    wait $pid 2>/dev/null
    exit 0
' installed "$work/prefix/bin/morvane-launcher" "$work"

if [ ! -s "$work/sips-calls" ]; then
    echo "the installed launcher did not use its installed stand-ins"
    cat "$work/out.log"
    exit 1
fi
echo "installed stand-ins used: $(wc -l < "$work/sips-calls") icon conversions"
