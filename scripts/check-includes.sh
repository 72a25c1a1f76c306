#!/usr/bin/env bash
# Keeps the floors of src/ apart. Prints every include that breaks a rule and fails if there is one.
#
# The floors, from the ground up:
#   1. src/platform   what differs between macOS and Linux; includes nothing of the project;
#   2. src/base       the foundation; includes only itself and the platform;
#   3. src/app        the shell's ground (paths, settings, log, tasks); only itself and below;
#   4. src/catalogue, src/enligne, src/install   the subsystems, as functions of values; they
#      include the floors below, each other only through the crossings listed below, and install
#      only through the tool runner's headers; src/enligne/contenus (the store of contents: file
#      lists, the station's index, the plan, the codec, the store) is a room of src/enligne;
#   5. src/app/window and src/ui   the window: the App and what clicks and timers do to it, and
#      its drawing; only they and the programs' entry points include them;
#   6. src/main.cpp, src/publier, src/poste, src/garde, src/travail   the programs (the launcher,
#      the publisher, the station tool, its privileged front and its worker); only the launcher
#      includes the window.
# Project headers are named from src/ ("app/tasks.h"), never with "..".
#
# A project include is a quoted one; its folder is its first folder ("app/window" for the
# window's files), or the including file's own folder when it names no folder.
set -euo pipefail
cd "$(dirname "$0")/.."

# Includes from one subsystem folder to another: "from | headers | why". A new crossing fails
# the check until it is written here with its reason.
crossings=(
    "enligne | catalogue/app_entry.h | the server's files are described in the app record"
    "enligne | catalogue/catalogue.h | the signed catalogue is read by the catalogue's reader"
    "install | catalogue/app_entry.h catalogue/bundle.h catalogue/installed.h catalogue/version.h | an install is of an app of the list, whose downloaded bundle is read before it is put in place, and whose installed copy it replaces or finds open, never by an older version without a reason signed"
    "install | enligne/archive_check.h enligne/download.h enligne/kept_parts.h enligne/mirror.h enligne/server.h enligne/unpacked_check.h | an online install downloads, checks and unpacks the app's archive"
    "install | enligne/expansion_worker.h | an object or a patch is decompressed where the run's rules say: in the superuser's run, by its worker"
    "install | enligne/transfer_account.h | in the superuser's run the archive is unpacked by the account that talks to the network, and handed to it as a descriptor"
    "install | enligne/batch_download.h enligne/contenus/content_index.h enligne/contenus/content_store.h enligne/contenus/delta_plan.h enligne/contenus/file_tree.h enligne/contenus/sha256.h enligne/verify.h enligne/contenus/zstd_codec.h | an online install through the file list plans, downloads, and makes the bundle from the contents the station lacks"
    "catalogue | enligne/mirror.h enligne/server.h enligne/verify.h | an online app's icon is downloaded from the studio's mirror or the server and checked against its manifest"
)
# What the floors below install may use of it: the one way a tool is run, and the table of tools.
tool_runner_headers=" install/tool_runner.h install/tools.h "

broken=0
report() {
    echo "$1: $2  <- $3"
    broken=1
}

floor_of_file() {
    case "$1" in
    src/app/window/*) floor=app/window ;;
    src/main.cpp) floor=main ;;
    *)
        floor=${1#src/}
        floor=${floor%%/*}
        ;;
    esac
}

floor_of_target() {
    case "$1" in
    app/window/*) floor=app/window ;;
    */*) floor=${1%%/*} ;;
    *) floor=$2 ;;
    esac
}

# "from target" → allowed, from the list above.
declare -A allowed_crossing
for entry in "${crossings[@]}"; do
    IFS='|' read -r entry_from headers _ <<<"$entry"
    for header in $headers; do
        allowed_crossing["${entry_from// /} $header"]=1
    done
done

is_subsystem() {
    [[ "$1" == catalogue || "$1" == enligne || "$1" == install ]]
}

while IFS= read -r file; do
    floor_of_file "$file"
    own=$floor
    while IFS= read -r line; do
        [[ "$line" =~ \"([^\"]*)\" ]] && target=${BASH_REMATCH[1]}
        if [[ "$target" == *..* ]]; then
            report "$file" "$line" "project headers are named from src/"
            continue
        fi
        floor_of_target "$target" "$own"
        folder=$floor
        case "$own" in
        platform)
            [[ "$folder" == platform ]] ||
                report "$file" "$line" "the platform includes nothing of the project"
            ;;
        base)
            [[ "$folder" == base || "$folder" == platform ]] ||
                report "$file" "$line" "the foundation includes only itself and the platform"
            ;;
        app)
            [[ "$folder" == app || "$folder" == base || "$folder" == platform ]] ||
                report "$file" "$line" "the shell's ground (src/app) includes only itself, base and platform"
            ;;
        catalogue | enligne | install)
            if [[ "$folder" == app/window || "$folder" == ui ]]; then
                report "$file" "$line" "the subsystems include nothing of the window's floor"
            elif [[ "$folder" == install && "$own" != install ]]; then
                [[ "$tool_runner_headers" == *" $target "* ]] ||
                    report "$file" "$line" "the floors below install reach it only through the tool runner's headers"
            elif is_subsystem "$folder" && [[ "$folder" != "$own" ]]; then
                [[ -n "${allowed_crossing["$own $target"]:-}" ]] ||
                    report "$file" "$line" "a new crossing between subsystems: list it in this script with its reason"
            fi
            ;;
        publier | poste | travail | garde)
            [[ "$folder" != app/window && "$folder" != ui ]] ||
                report "$file" "$line" "the publisher's and the station's tools do not include the window"
            ;;
        esac
    done < <(grep -E '^[[:space:]]*#[[:space:]]*(include|import)[[:space:]]*"' "$file" || true)
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.mm' \) | sort)

if [[ $broken -ne 0 ]]; then
    echo "check-includes: the include order of src/ is broken" >&2
    exit 1
fi
echo "check-includes: every include of src/ keeps its floor"
