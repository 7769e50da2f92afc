#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console. Without a display
# it starts one: a virtual X display (Xvfb) with a window manager.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEL_BUILD_DIR:-$root/build}"
if [[ -n "${ZEL_PROGRAM:-}" ]]; then
    # A program built elsewhere (the tests of this script use it).
    program="$ZEL_PROGRAM"
else
    "$root/scripts/install-deps.sh"
    # Only the program: tests and benchmarks are the test command's business.
    "$root/scripts/build.sh" --target zel-furnace-controller
    program="$build/src/app/zel-furnace-controller"
fi

if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
    exec "$program"
fi

# A display of our own: the one asked for with ZEL_DISPLAY_NUMBER, or the
# first free one Xvfb finds. Never one that is already taken, as the console
# would then run, unseen, on someone else's display and die with it.
display_fd_file="$(mktemp)"
trap 'rm -f "$display_fd_file"' EXIT
if [[ -n "${ZEL_DISPLAY_NUMBER:-}" ]]; then
    number="$ZEL_DISPLAY_NUMBER"
    if [[ ! "$number" =~ ^[0-9]+$ ]]; then
        echo "ZEL_DISPLAY_NUMBER must be a display number such as 99, not '$number'." >&2
        exit 1
    fi
    if [[ -e "/tmp/.X${number}-lock" || -e "/tmp/.X11-unix/X${number}" ]] ||
        DISPLAY=":$number" xdpyinfo >/dev/null 2>&1; then
        echo "Display :$number is already in use; the console was not started." >&2
        echo "Choose a free one, e.g.  ZEL_DISPLAY_NUMBER=$((number + 1)) $0" >&2
        echo "or leave ZEL_DISPLAY_NUMBER unset to take the first free display." >&2
        exit 1
    fi
    # In a session of their own: Ctrl+C must reach only the console, which then
    # saves its unsaved rows and closes on a display that is still there.
    setsid Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
        3>"$display_fd_file" >/dev/null 2>&1 &
else
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
        3>"$display_fd_file" >/dev/null 2>&1 &
fi
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$display_fd_file"' EXIT
# Xvfb writes its display number once it accepts clients.
for _ in $(seq 200); do
    [[ -s "$display_fd_file" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
done
if [[ ! -s "$display_fd_file" ]] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "The virtual X display (Xvfb) did not start; the console was not started." >&2
    exit 1
fi
display=":$(head -n1 "$display_fd_file")"
echo "No display found: starting the console on a virtual X display (Xvfb $display, 1280x1024)."
echo "It runs invisibly; see it with a screenshot, e.g.:  DISPLAY=$display import -window root console.png"
echo "Stop it with Ctrl+C: unsaved rows then go to the AutoSave folder."
export DISPLAY="$display"
setsid openbox >/dev/null 2>&1 &
openbox_pid=$!
trap 'kill $openbox_pid $xvfb_pid 2>/dev/null || true; rm -f "$display_fd_file"' EXIT
"$program"
