#!/usr/bin/env bash
# The built console in a real window: it starts from a directory other than
# its own, makes its folders there, shows its caption and clock, and ends with
# code 0 at the window manager's close request. Started in a read-only
# directory it starts all the same, without folders and without an error
# box; its only message is the notice, once a row is logged, that the rows
# cannot be journalled there.
set -euo pipefail
program="$(realpath "$1")"
artifacts="${2:-$PWD/artifacts}"
mkdir -p "$artifacts"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/xsession.sh"
trap xsession_stop EXIT
xsession_start

fail() { echo "FAIL: $*" >&2; exit 1; }

run_and_close() { # <workdir> <screenshot> <notices allowed: 0 or 1> [runner...]
    local workdir="$1" shot="$2" notices_allowed="$3"; shift 3
    (cd "$workdir" && exec "$@" "$program") >"$artifacts/console.log" 2>&1 &
    local pid=$!
    local window
    window="$(xsession_wait_window "ZEL - Furnace Controller")" || fail "no window"
    # The caption names the furnace once the tabs have been drawn, which
    # comes a moment after the window is mapped.
    local title="" wanted="ZEL - Furnace Controller  FURNACE 1  "
    for _ in $(seq 200); do
        title="$(xdotool getwindowname "$window" 2>/dev/null || true)"
        [[ "$title" == "$wanted" ]] && break
        sleep 0.05
    done
    [[ "$title" == "$wanted" ]] || fail "caption is '$title'"
    # A box of the start-up would be up by the first tick, a second on: its
    # row in the journal or, where none can be kept, the notice saying so.
    local ticked=""
    for _ in $(seq 400); do
        if ((notices_allowed)); then
            xdotool search --all --onlyvisible --pid "$pid" --name ' - Notices$' >/dev/null 2>&1 && ticked=1
        else
            for journal in "$workdir"/temp/console-"$pid"-*.journal; do
                [[ -f "$journal" && $(stat -c %s "$journal") -gt 8 ]] && ticked=1
            done
        fi
        [[ -n "$ticked" ]] && break
        sleep 0.05
    done
    [[ -n "$ticked" ]] || fail "no first tick within 20 s"
    # No message box may have opened at start-up: the console shows its
    # main window alone, and at most the notices box where it was allowed.
    local shown notices
    shown="$({ xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true; } | wc -l)"
    notices="$({ xdotool search --all --onlyvisible --pid "$pid" --name ' - Notices$' 2>/dev/null || true; } | wc -l)"
    ((notices <= notices_allowed)) || fail "a notice opened at start-up"
    ((shown - notices == 1)) || fail "$((shown - notices)) windows other than notices shown at start-up"
    if xdotool search --onlyvisible --name '^ZEL - Furnace Controller$' >/dev/null 2>&1; then
        fail "an error box opened at start-up"
    fi
    xsession_screenshot "$artifacts/$shot"
    xsession_close "$window" "$pid" alt+w || fail "no close after the request"
    wait "$pid" || fail "exit code $?"
}

workdir="$(mktemp -d)"
run_and_close "$workdir" start_and_close.png 0
[[ -d "$workdir/temp" && -d "$workdir/AutoSave" ]] || fail "folders not created in the current directory"
[[ ! -d "$(dirname "$program")/AutoSave" ]] || fail "folders created beside the program"
echo "ok: folders, caption, close with code 0"

# Read-only: as an unprivileged user in a directory it cannot write to.
readonly_dir="$(mktemp -d)"
chmod 555 "$readonly_dir"
if [[ $(id -u) -eq 0 ]]; then
    run_and_close "$readonly_dir" start_read_only.png 1 setpriv --reuid=65534 --regid=65534 --clear-groups
else
    run_and_close "$readonly_dir" start_read_only.png 1
fi
[[ ! -e "$readonly_dir/temp" && ! -e "$readonly_dir/AutoSave" ]] || fail "folders appeared in a read-only directory"
echo "ok: read-only directory passed over"
rm -rf "$workdir" "$readonly_dir"
