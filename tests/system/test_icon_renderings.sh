#!/usr/bin/env bash
# The committed PNG icons are renderings of the current SVG: a changed mark
# whose PNGs were not made anew (assets/render-icon.sh) would show one
# picture in the title bar and another in the menu.
set -euo pipefail
assets="$(cd "$(dirname "$0")/../../assets" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$assets/render-icon.sh" "$tmp"
for size in 48 256; do
    name="zel-furnace-controller-$size.png"
    # Pixels that differ by more than a renderer update's rounding.
    differing="$(compare -metric AE -fuzz 3% "$assets/$name" "$tmp/$name" null: 2>&1 || true)"
    [[ "$differing" == 0 ]] || {
        echo "FAIL: assets/$name differs from the SVG's rendering in $differing pixels;" \
            "run assets/render-icon.sh" >&2
        exit 1
    }
done
echo "ok: the PNG icons match the SVG"
