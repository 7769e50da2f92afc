#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console. Without a display
# it starts one: a virtual X display (Xvfb) with a window manager.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEL_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
program="$build/src/app/zel-furnace-controller"

if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
    exec "$program"
fi

display=":${ZEL_DISPLAY_NUMBER:-99}"
echo "No display found: starting the console on a virtual X display (Xvfb $display, 1280x1024)."
echo "It runs invisibly; see it with a screenshot, e.g.:  DISPLAY=$display import -window root console.png"
echo "Stop it with Ctrl+C."
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
"$program"
