#!/bin/sh
# The macOS platform files cannot be built here; GNUstep's AppKit headers let the compiler check
# that it is well-formed Objective-C++ against the same interfaces.
# Usage: appkit_syntax.sh SOURCE_DIR
set -eu
source_dir=$1
# GNUstep's flags ask for a dependency file: keep it out of the way.
cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT
for file in platform_appkit_macos.mm accessibility_macos.mm; do
    g++ -x objective-c++ $(gnustep-config --objc-flags) -std=c++20 -I"$source_dir/src" \
        -fsyntax-only -w "$source_dir/src/platform/$file"
done
# The macOS assertion entry needs no system header beyond the C++ library's.
g++ -std=c++20 -I"$source_dir/src" -fsyntax-only -Wall -Wextra -Wpedantic -Werror \
    "$source_dir/src/platform/assertion_macos.cpp"
