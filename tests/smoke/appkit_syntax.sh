#!/bin/sh
# The macOS platform file cannot be built here; GNUstep's AppKit headers let the compiler check
# that it is well-formed Objective-C++ against the same interfaces.
# Usage: appkit_syntax.sh SOURCE_DIR
set -eu
source_dir=$1
exec g++ -x objective-c++ $(gnustep-config --objc-flags) -std=c++20 -I"$source_dir/src" \
    -fsyntax-only -w "$source_dir/src/platform/platform_appkit_macos.mm"
