#!/usr/bin/env bash
# Builds the launcher against Dear ImGui 1.86 and stb compiled from their sources instead of the
# system's libraries, the way the macOS build makes them, and runs the real-window smoke test
# with it. The sources are Debian's own source packages of the installed libimgui-dev and
# libstb-dev: the same Dear ImGui release the macOS build downloads. apt reads them through a
# deb-src list and a state of this script's own under build/; the machine's apt configuration
# and lists are left as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

work="$PWD/build/gui-sources"
build=build/from-source
jobs=$(nproc)

# The source package ("name version") an installed binary package was built from.
source_of() {
    dpkg-query -W -f='${source:Package} ${source:Version}' "$1"
}

# The archive an installed binary package comes from, as "URI suite component".
archive_of() {
    local package=$1 version
    version=$(dpkg-query -W -f='${Version}' "$package")
    apt-cache madison "$package" | awk -F'|' -v version="$version" '
        { gsub(/^ +| +$/, "", $2) }
        $2 == version { split($3, where, " "); split(where[2], suite, "/");
                        print where[1], suite[1], suite[2]; exit }'
}

# Unpacks the source package of an installed binary package into $work/<folder>, once per
# version.
unpack_source() {
    local package=$1 folder=$2 name version
    read -r name version < <(source_of "$package") || true
    if [ "$(cat "$work/$folder.version" 2>/dev/null)" = "$name $version" ]; then
        return
    fi
    local apt_dir="$work/apt" uri suite component
    read -r uri suite component < <(archive_of "$package") || true
    if [ -z "${uri:-}" ] || [ -z "${component:-}" ]; then
        echo "no archive found for $package: cannot fetch its source package" >&2
        exit 1
    fi
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" \
        "$work/download"
    echo "deb-src $uri $suite $component" >"$apt_dir/sources.list.d/gui-sources.list"
    local apt=(apt-get -q -o "Dir::Etc::SourceList=/dev/null"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=")
    # apt downloads as its own unprivileged user where it can write.
    if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
        chown _apt "$work/download"
    fi
    "${apt[@]}" update >/dev/null
    (cd "$work/download" && "${apt[@]}" -qq source --download-only "$name=$version")
    # apt has checked the files against the archive's signed index; dpkg-source can only warn
    # that the uploader's key (debian-keyring) is not installed here.
    rm -rf "${work:?}/$folder" "$work/$folder.version"
    dpkg-source --no-copy -x "$work/download/${name}_${version#*:}.dsc" "$work/$folder"
    echo "$name $version" >"$work/$folder.version"
}

mkdir -p "$work"
unpack_source libimgui-dev imgui
unpack_source libstb-dev stb

# Debian's patches to Dear ImGui add its own build files only: the core and the backends are the
# upstream release's.
touched=$(find "$work/imgui/debian/patches" -type f ! -name series -exec cat {} + 2>/dev/null |
    sed -n 's|^+++ [^/]*/\([^[:space:]]*\).*|\1|p' |
    grep -E '^(imgui[^/]*\.(cpp|h)|imconfig\.h|imstb_[^/]*\.h|backends/.*|misc/cpp/.*)$' || true)
if [ -n "$touched" ]; then
    echo "Debian's Dear ImGui sources patch upstream files: $touched" >&2
    exit 1
fi

echo "=== from-source build (Dear ImGui and stb from Debian's source packages) ==="
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVANE_IMGUI_SOURCE_DIR="$work/imgui" -DMORVANE_STB_SOURCE_DIR="$work/stb" >/dev/null
cmake --build "$build" --parallel "$jobs" --target morvane-launcher close_window
if ninja -C "$build" -t commands morvane-launcher | tail -n 1 |
    grep -oE '[^ ]*(libimgui\.a|libstb\.(a|so))'; then
    echo "the from-source launcher links the system's Dear ImGui or stb" >&2
    exit 1
fi

echo "=== from-source smoke test ==="
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
tests/smoke/launcher_smoke.sh "$build/morvane-launcher" "$build/tests/close_window" "$version"
