#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: once plain, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc)
run_variant() {
    local name=$1
    shift
    echo "=== ${name} build ==="
    cmake -S . -B "build/${name}" -G Ninja "$@" >/dev/null
    cmake --build "build/${name}" --parallel "${jobs}"
    echo "=== ${name} tests ==="
    ctest --test-dir "build/${name}" --output-on-failure --parallel "${jobs}"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_variant plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_variant sanitize -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON
# Dear ImGui and stb compiled from their sources, as the macOS build makes them: the launcher and
# its real-window smoke test.
scripts/test-gui-from-source.sh
