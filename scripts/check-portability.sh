#!/usr/bin/env bash
# Keeps the launcher buildable on macOS: prints every use of a call, flag, path or header that
# Linux has and macOS lacks, and fails if there is one. Such code belongs in the Linux files of
# src/platform (src/platform/*linux*), which only the Linux build compiles.
#
# What the macOS build compiles is looked at: src/, demo/ and fuzz/. The tests, the benchmarks
# and the stand-ins for the macOS tools run on Linux only. Lines that are only a comment are
# passed over.
#
# Usage: check-portability.sh [ROOT]   (default: the repository this script belongs to)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# What macOS lacks: a name, then the Perl regular expression that finds it.
lacking=(
    "pipe2" '\bpipe2\b'
    "accept4" '\baccept4\b'
    "dup3" '\bdup3\b'
    "closefrom" 'closefrom' # and posix_spawn_file_actions_addclosefrom_np
    "O_PATH" '\bO_PATH\b'
    "renameat2" '\brenameat2\b'
    "statx" '\bstatx\b'
    "memfd_create" '\bmemfd_create\b'
    "epoll" '\bepoll'
    "inotify" '\binotify'
    "/proc" '/proc\b'
    "sendfile" '\bsendfile\b'
    "copy_file_range" '\bcopy_file_range\b'
    "prctl" '\bprctl\b'
    "linux/ headers" '#\s*(include|import)\s*[<"]linux/'
)

files=()
while IFS= read -r -d '' file; do
    case "$file" in
    src/platform/*linux*) ;;
    *) files+=("$file") ;;
    esac
done < <(find src demo fuzz -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' \
    -o -name '*.cpp' -o -name '*.m' -o -name '*.mm' \) -print0 2>/dev/null | sort -z)

found=0
for ((i = 0; i < ${#lacking[@]}; i += 2)); do
    name=${lacking[i]}
    pattern=${lacking[i + 1]}
    [[ ${#files[@]} -gt 0 ]] || break
    while IFS= read -r hit; do
        text=${hit#*:*:}
        if [[ "$text" =~ ^[[:space:]]*(//|/\*|\*) ]]; then
            continue
        fi
        echo "$hit  <- macOS has no $name"
        found=1
    done < <(grep -nHP -- "$pattern" "${files[@]}" || true)
done

if [[ $found -ne 0 ]]; then
    echo "check-portability: Linux-only code outside src/platform/*linux*: the macOS build breaks" >&2
    exit 1
fi
echo "check-portability: no Linux-only call, flag, path or header outside src/platform/*linux*"
