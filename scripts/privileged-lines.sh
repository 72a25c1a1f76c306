#!/usr/bin/env bash
# What runs as root when the superuser runs the station tool: the sources linked into its front,
# `morvane-poste` (relinked here with a map of the objects the linker takes), which is all that
# runs as root in a run the worker takes whole; those of the whole tool, `morvane-poste-outil`,
# which is the worker of those runs (as the transfer account) and runs as root in the others (a
# source folder not anyone may list, a gere.json that cannot be used); and those of the decompressing
# worker, `morvane-travail`. Prints each source with its lines (the .cpp and its own header) and
# the totals.
#
# Usage: privileged-lines.sh [BUILD]   (default: build/plain, a built tree)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/plain}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sources a program's link takes: its own objects and the members of the project's archives.
linked_sources() {
    local program=$1 command
    command=$(ninja -C "$build" -t commands "$program" | tail -n 1)
    command=${command#: && }
    command=${command%% && :*}
    command=${command/ -o $program / -o $work/$program }
    (cd "$build" && eval "$command -Wl,-Map,$work/$program.map") >/dev/null 2>&1
    {
        grep -o 'libmorvane_[a-z]*\.a([^)]*\.o)' "$work/$program.map" | sed 's|^.*(\(.*\)\.o)$|\1|'
        grep -o 'CMakeFiles/[^/ ]*\.dir/src/[^ ]*\.o' "$work/$program.map" |
            sed 's|^CMakeFiles/[^/]*\.dir/\(.*\)\.o$|\1|'
    } |
        while IFS= read -r object; do
            if [[ "$object" == src/* ]]; then
                echo "$object"
            else
                find src -name "$object" -print -quit
            fi
        done | sort -u
}

report() {
    local title=$1 program=$2 total=0 lines source header
    echo "$title ($program):"
    while IFS= read -r source; do
        [[ -n "$source" ]] || continue
        header=${source%.cpp}.h
        lines=$(cat "$source" $([[ -f "$header" ]] && echo "$header") | wc -l)
        total=$((total + lines))
        printf '  %6d  %s\n' "$lines" "$source"
    done < <(linked_sources "$program")
    printf '  %6d  lines in all\n' "$total"
}

report "Run as root by the superuser, every command" morvane-poste
report "The worker of the runs it takes (as the transfer account); as root, the other runs" \
    morvane-poste-outil
report "Run as the transfer account, to decompress" morvane-travail
