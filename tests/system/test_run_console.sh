#!/usr/bin/env bash
# scripts/run-console.sh without a display: it never borrows a display that
# is already taken. Asked for a taken one it stops and says so; left to
# choose, it starts the console on a free display of its own.
set -euo pipefail
program="$(realpath "$1")"
artifacts="$2"
here="$(cd "$(dirname "$0")" && pwd)"
script="$here/../../scripts/run-console.sh"
mkdir -p "$artifacts"
work="$(mktemp -d)"
occupant_pid=""
script_pid=""
cleanup() {
    [[ -n "$script_pid" ]] && kill "$script_pid" 2>/dev/null || true
    [[ -n "$occupant_pid" ]] && kill "$occupant_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Someone else's display.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/occupied" >/dev/null 2>&1 &
occupant_pid=$!
for _ in $(seq 200); do [[ -s "$work/occupied" ]] && break; sleep 0.05; done
taken="$(head -n1 "$work/occupied")"
[[ -n "$taken" ]] || fail "the occupying Xvfb did not start"

# Asked for the taken display: a clear refusal, nothing started.
set +e
(cd "$work" && timeout 60 env -u DISPLAY ZEL_PROGRAM="$program" ZEL_DISPLAY_NUMBER="$taken" \
    "$script" >"$work/taken.out" 2>"$work/taken.err")
rc=$?
set -e
[[ $rc -ne 0 ]] || fail "run-console.sh accepted the taken display :$taken"
grep -q "Display :$taken is already in use" "$work/taken.err" ||
    fail "no clear message for the taken display: $(cat "$work/taken.err")"
if DISPLAY=":$taken" xdotool search --name '^ZEL - Furnace Controller' >/dev/null 2>&1; then
    fail "the console appeared on the taken display :$taken"
fi

# Left to choose: a free display of its own, named in what it prints.
(cd "$work" && exec env -u DISPLAY -u ZEL_DISPLAY_NUMBER ZEL_PROGRAM="$program" \
    "$script" >"$work/free.out" 2>"$work/free.err") &
script_pid=$!
chosen=""
for _ in $(seq 600); do
    chosen="$(sed -n 's/.*virtual X display (Xvfb :\([0-9]*\),.*/\1/p' "$work/free.out")"
    [[ -n "$chosen" ]] && break
    kill -0 "$script_pid" 2>/dev/null || fail "run-console.sh ended early: $(cat "$work/free.err")"
    sleep 0.05
done
[[ -n "$chosen" ]] || fail "run-console.sh named no display: $(cat "$work/free.out")"
[[ "$chosen" != "$taken" ]] || fail "run-console.sh chose the taken display :$taken"
window=""
for _ in $(seq 1200); do
    window="$(DISPLAY=":$chosen" xdotool search --onlyvisible --name '^ZEL - Furnace Controller' 2>/dev/null | head -n1 || true)"
    [[ -n "$window" ]] && break
    sleep 0.05
done
[[ -n "$window" ]] || fail "no console window on :$chosen: $(cat "$work/free.err")"
DISPLAY=":$chosen" import -window root "$artifacts/run-console.png" 2>/dev/null || true

# The console ends on SIGTERM; the script then takes its display down.
console_pid="$(pgrep -P "$script_pid" -f "^$program" | head -n1 || true)"
[[ -n "$console_pid" ]] || fail "no console process under run-console.sh"
kill -TERM "$console_pid"
set +e
wait "$script_pid"
rc=$?
set -e
script_pid=""
[[ $rc -eq 0 ]] || fail "run-console.sh ended with $rc after the console's SIGTERM"
for _ in $(seq 200); do [[ -e "/tmp/.X${chosen}-lock" ]] || break; sleep 0.05; done
[[ ! -e "/tmp/.X${chosen}-lock" ]] || fail "display :$chosen still up after the console ended"
DISPLAY=":$taken" xdpyinfo >/dev/null 2>&1 || fail "the other display :$taken went down"
echo "run-console.sh: refused :$taken, started the console on :$chosen"
