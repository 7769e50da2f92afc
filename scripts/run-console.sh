#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console. Without a display
# it starts one: a virtual X display (Xvfb) with a window manager.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEL_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
# Only the program: tests and benchmarks are the test command's business.
"$root/scripts/build.sh" --target zel-furnace-controller
program="$build/src/app/zel-furnace-controller"

if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
    exec "$program"
fi

display=":${ZEL_DISPLAY_NUMBER:-99}"
echo "No display found: starting the console on a virtual X display (Xvfb $display, 1280x1024)."
echo "It runs invisibly; see it with a screenshot, e.g.:  DISPLAY=$display import -window root console.png"
echo "Stop it with Ctrl+C: unsaved rows then go to the AutoSave folder."
# In a session of their own: Ctrl+C must reach only the console, which then
# saves its unsaved rows and closes on a display that is still there.
setsid Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
setsid openbox >/dev/null 2>&1 &
openbox_pid=$!
trap 'kill $openbox_pid $xvfb_pid 2>/dev/null || true' EXIT
"$program"
