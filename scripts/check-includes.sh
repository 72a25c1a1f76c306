#!/usr/bin/env bash
# Keeps the floors of src/ apart. Prints every include that breaks a rule and fails if there is one.
#
#   - src/platform includes nothing of the project but itself;
#   - src/base, the foundation, includes nothing of the project but itself and src/platform;
#   - src/ui is included only by src/ui itself, the frame loop, build_app and src/main.cpp;
#   - project headers are named from src/ ("app/tasks.h"), never with "..".
#
# A project include is a quoted one; its floor is its first folder, or the including file's own
# folder when it names no folder.
set -euo pipefail
cd "$(dirname "$0")/.."

may_include_ui=" src/app/frame_loop.h src/app/frame_loop.cpp src/app/build_app.h \
src/app/build_app.cpp src/main.cpp "

broken=0
report() {
    echo "$1: $2  <- $3"
    broken=1
}

while IFS= read -r file; do
    own_folder=$(cut -d/ -f2 <<<"$file")
    while IFS= read -r line; do
        target=$(sed -E 's/^[[:space:]]*#[[:space:]]*(include|import)[[:space:]]*"([^"]*)".*/\2/' <<<"$line")
        if [[ "$target" == */* ]]; then
            folder=${target%%/*}
        else
            folder=$own_folder
        fi
        if [[ "$target" == *..* ]]; then
            report "$file" "$line" "project headers are named from src/"
            continue
        fi
        case "$file" in
        src/platform/*)
            [[ "$folder" == platform ]] ||
                report "$file" "$line" "the platform includes nothing of the project"
            ;;
        src/base/*)
            [[ "$folder" == base || "$folder" == platform ]] ||
                report "$file" "$line" "the foundation includes only itself and the platform"
            ;;
        esac
        if [[ "$folder" == ui && "$file" != src/ui/* && "$may_include_ui" != *" $file "* ]]; then
            report "$file" "$line" "only src/ui, the frame loop, build_app and main include src/ui"
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*(include|import)[[:space:]]*"' "$file" || true)
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.mm' \) | sort)

if [[ $broken -ne 0 ]]; then
    echo "check-includes: the include order of src/ is broken" >&2
    exit 1
fi
echo "check-includes: every include of src/ keeps its floor"
