#!/usr/bin/env bash
# Fetches Debian's builds of a few libraries, and of LibreOffice's core (a security rebuild:
# a 69 MB library among its changed files), in two versions each (what the archive keeps for
# Debian 12: `apt-cache madison`), unpacks them, and runs patch_bench on the files that changed.
#
# Usage: patch_pairs.sh [BENCH_BUILD]   (default: build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pairs=()
for package in libssl3 libsystemd0 libcurl4 libreoffice-core; do
    mapfile -t versions < <(apt-cache madison "$package" | awk '{print $3}' | sort -u -V | tail -n 2)
    if [ ${#versions[@]} -lt 2 ]; then
        echo "$package: one version only, left out"
        continue
    fi
    # Each version's package downloaded into a folder of its own, and unpacked there.
    for version in "${versions[@]}"; do
        mkdir -p "$work/$package/$version/deb"
        (cd "$work/$package/$version/deb" && apt-get download "$package=$version" >/dev/null)
        dpkg-deb -x "$work/$package/$version/deb/"*.deb "$work/$package/$version"
    done
    while IFS= read -r file; do
        relative=${file#"$work/$package/${versions[1]}/"}
        older="$work/$package/${versions[0]}/$relative"
        if [ -f "$older" ] && ! cmp -s "$older" "$file"; then
            pairs+=("$older" "$file")
        fi
    done < <(find "$work/$package/${versions[1]}" -path '*/deb' -prune -o -type f -name '*.so*' -print)
done
"$build/bench/patch_bench" "${pairs[@]}"
