#!/usr/bin/env bash
# Renders the console's mark (zel-furnace-controller.svg) to the PNG sizes
# the window and the desktop menu use. Run it after changing the SVG and
# commit the PNGs with it, so that the build needs no SVG renderer.
# Usage: assets/render-icon.sh [output folder, default: assets/]
set -euo pipefail
assets="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$assets}"
mkdir -p "$out"
for size in 48 256; do
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "$out/zel-furnace-controller-$size.png" "$assets/zel-furnace-controller.svg"
done
