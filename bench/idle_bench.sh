#!/usr/bin/env bash
# What an idle launcher costs: the real launcher on the demo suite and on a 500-app sample, and
# a minimal Dear ImGui + GLFW window of the same size (the baseline), started together, each
# under its own virtual display, left alone to settle, then watched for the same 30 seconds.
# Prints each one's CPU share and resident size, and the demo suite's against the baseline.
# A report, not a test: goals missed are printed, not failed.
#
# Usage: bench/idle_bench.sh [BUILD_DIR]
#   BUILD_DIR  a build configured with -DMORVANE_BENCH=ON (default: build/plain)
# Environment: MORVANE_IDLE_SECONDS (30), MORVANE_SETTLE_SECONDS (15).
set -euo pipefail
export LC_NUMERIC=C # decimal points in the figures
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/plain}")
launcher="$build/morvane-launcher"
minimal="$build/bench/minimal_window"
make_demo_suite="$build/make_demo_suite"
for program in "$launcher" "$minimal" "$make_demo_suite"; do
    [[ -x "$program" ]] || { echo "missing $program: build $build with -DMORVANE_BENCH=ON" >&2; exit 1; }
done
idle_seconds=${MORVANE_IDLE_SECONDS:-30}
settle_seconds=${MORVANE_SETTLE_SECONDS:-15}
sample_size=500
sample_installed=300

work=$(mktemp -d)
cleanup() {
    for pid_file in "$work"/*.pid; do
        [[ -s "$pid_file" ]] && kill "$(cat "$pid_file")" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A home with the demo suite as its developer folder and the demo's installed apps, as
# scripts/run.sh makes it.
prepare_home() { # HOME
    local settings="$1/Library/Application Support/Morvane Launcher"
    mkdir -p "$settings"
    printf '%s' "$1/Applications/Morvane Tools" > "$settings/install.txt"
}
demo_home="$work/demo"
"$make_demo_suite" "$demo_home/Dev/Morvane/Morvane Tools" "$demo_home/Applications/Morvane Tools" \
    > /dev/null
prepare_home "$demo_home"
demo_count=$(find "$demo_home/Dev/Morvane/Morvane Tools" -maxdepth 1 -name '*.app' | wc -l)

# The 500-app sample: the demo's icons again under other names and identifiers, 300 of them
# installed in an older version, as the UI-thread benchmark's large sample.
info_plist() { # IDENTIFIER NAME VERSION
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
    printf '<key>CFBundleIdentifier</key><string>%s</string>' "$1"
    printf '<key>CFBundleName</key><string>%s</string>' "$2"
    printf '<key>CFBundleShortVersionString</key><string>%s</string>' "$3"
    printf '<key>CFBundleExecutable</key><string>outil</string>'
    printf '<key>CFBundleIconFile</key><string>AppIcon</string></dict></plist>\n'
}
templates=()
for demo_app in "$demo_home/Dev/Morvane/Morvane Tools"/*.app; do
    template="$work/modeles/$(basename "$demo_app")"
    mkdir -p "$template/Contents/MacOS" "$template/Contents/Resources"
    cp "$demo_app/Contents/Resources/AppIcon.icns" "$template/Contents/Resources/"
    printf '#!/bin/sh\nexit 0\n' > "$template/Contents/MacOS/outil"
    chmod +x "$template/Contents/MacOS/outil"
    templates+=("$template")
done
sample_home="$work/sample"
sample_source="$sample_home/Dev/Morvane/Morvane Tools"
sample_installed_dir="$sample_home/Applications/Morvane Tools"
mkdir -p "$sample_source" "$sample_installed_dir"
for ((i = 0; i < sample_size; i++)); do
    printf -v name 'Échantillon %03d' "$i"
    printf -v identifier 'com.quelbrin.echantillon%03d' "$i"
    template=${templates[i % ${#templates[@]}]}
    cp -R "$template" "$sample_source/$name.app"
    info_plist "$identifier" "$name" 1.1 > "$sample_source/$name.app/Contents/Info.plist"
    if ((i < sample_installed)); then
        cp -R "$template" "$sample_installed_dir/$name.app"
        info_plist "$identifier" "$name" 1.0 > "$sample_installed_dir/$name.app/Contents/Info.plist"
    fi
done
prepare_home "$sample_home"

# Starts a program under a virtual display of its own and waits for its window.
start() { # NAME HOME TITLE PROGRAM [ARGUMENT…]
    local name=$1 home=$2 title=$3
    shift 3
    HOME="$home" xvfb-run -a -s "-screen 0 1280x900x24" sh -c '
        out=$1; title=$2; shift 2
        "$@" > "$out.log" 2>&1 &
        echo $! > "$out.pid"
        timeout 90 xdotool search --sync --name "^$title( |\$)" > /dev/null && touch "$out.ready"
        wait
    ' start "$work/$name" "$title" "$@" > /dev/null 2>&1 &
    local i=0
    while [[ ! -e "$work/$name.ready" ]] && ((i < 1000)); do
        sleep 0.1
        i=$((i + 1))
    done
    [[ -e "$work/$name.ready" ]] || { echo "$name: no window appeared" >&2; exit 1; }
}

start minimal "$demo_home" "Fenêtre minimale" "$minimal" "Fenêtre minimale"
start demo "$demo_home" "Morvane Launcher" "$launcher"
start sample "$sample_home" "Morvane Launcher" "$launcher"
names=(minimal demo sample)
sleep "$settle_seconds"

# CPU time in nanoseconds of the threads alive now, and in clock ticks of all the threads the
# process ever had: the first is precise, the second also counts threads that ended.
thread_ns() { # PID
    cat "/proc/$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { print sum + 0 }'
}
ticks() { # PID
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}
status_kb() { # PID FIELD
    awk -v field="$2:" '$1 == field { print $2 }' "/proc/$1/status"
}
declare -A pid start_ns start_ticks cpu rss anon file
for name in "${names[@]}"; do
    pid[$name]=$(cat "$work/$name.pid")
    start_ns[$name]=$(thread_ns "${pid[$name]}")
    start_ticks[$name]=$(ticks "${pid[$name]}")
done
started=$(date +%s.%N)
sleep "$idle_seconds"
elapsed=$(echo "$(date +%s.%N) - $started" | bc -l)
hz=$(getconf CLK_TCK)
for name in "${names[@]}"; do
    used_ns=$(($(thread_ns "${pid[$name]}") - start_ns[$name]))
    used_ticks=$(($(ticks "${pid[$name]}") - start_ticks[$name]))
    # A thread that ended meanwhile took its nanoseconds with it: the ticks tell.
    if ((used_ticks * 1000000000 / hz > used_ns + 3 * 1000000000 / hz)); then
        used_ns=$((used_ticks * 1000000000 / hz))
    fi
    cpu[$name]=$(echo "100 * $used_ns / 1000000000 / $elapsed" | bc -l)
    rss[$name]=$(echo "$(status_kb "${pid[$name]}" VmRSS) / 1024" | bc -l)
    anon[$name]=$(echo "$(status_kb "${pid[$name]}" RssAnon) / 1024" | bc -l)
    file[$name]=$(echo "$(status_kb "${pid[$name]}" RssFile) / 1024" | bc -l)
done

printf 'Idle for %.1f s after %s s of settling; each program under a virtual display of its own\n' \
    "$elapsed" "$settle_seconds"
printf '(Xvfb, Mesa llvmpipe), window 1240 × 820, all three at the same time.\n\n'
printf '  %-42s %9s  %9s  %9s  %11s\n' "" "CPU" "resident" "anonymous" "file-backed"
printf '  %-42s %9s  %9s  %9s  %11s\n' "" "(% core)" "(MB)" "(MB)" "(MB)"
row() { # LABEL NAME
    printf '  %-42s %9.2f  %9.1f  %9.1f  %11.1f\n' "$1" "${cpu[$2]}" "${rss[$2]}" "${anon[$2]}" \
        "${file[$2]}"
}
row "minimal Dear ImGui + GLFW window" minimal
row "launcher, demo suite ($demo_count apps)" demo
row "launcher, $sample_size-app sample ($sample_installed installed)" sample

cpu_ratio=$(echo "${cpu[demo]} / ${cpu[minimal]}" | bc -l)
rss_extra=$(echo "${rss[demo]} - ${rss[minimal]}" | bc -l)
verdict() { # CONDITION
    if (($(echo "$1" | bc -l))); then echo "met"; else echo "MISSED"; fi
}
printf '\nDemo suite against the minimal window:\n'
printf '  CPU      × %.2f   (goal ≤ × 1.5: %s)\n' "$cpu_ratio" "$(verdict "$cpu_ratio <= 1.5")"
printf '  resident %+.1f MB (goal ≤ + 15 MB: %s)\n' "$rss_extra" "$(verdict "$rss_extra <= 15")"
