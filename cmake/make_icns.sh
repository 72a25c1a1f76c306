#!/bin/sh
# Makes the launcher's .icns from its 512-pixel PNG with the macOS tools (sips, iconutil).
# Usage: make_icns.sh ICON_PNG OUTPUT_ICNS
set -eu
png=$1
output=$2
set_dir="${output%.icns}.iconset"
rm -rf "$set_dir"
mkdir -p "$set_dir"
for size in 16 32 128 256; do
    sips -z "$size" "$size" "$png" --out "$set_dir/icon_${size}x${size}.png" >/dev/null
    double=$((size * 2))
    sips -z "$double" "$double" "$png" --out "$set_dir/icon_${size}x${size}@2x.png" >/dev/null
done
cp "$png" "$set_dir/icon_512x512.png"
iconutil -c icns -o "$output" "$set_dir"
rm -rf "$set_dir"
