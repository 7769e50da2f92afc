# Sourced by the real-window tests: starts a private Xvfb display with a
# window manager (so close requests travel as on a desktop) and cleans up.
# shellcheck shell=bash

xsession_start() {
    local displayfd_file
    displayfd_file="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfd_file" >/dev/null 2>&1 &
    XSESSION_XVFB_PID=$!
    for _ in $(seq 600); do
        [[ -s "$displayfd_file" ]] && break
        sleep 0.05
    done
    export DISPLAY=":$(head -n1 "$displayfd_file")"
    rm -f "$displayfd_file"
    # A loaded machine may take a while to bring the window manager up, and
    # openbox may give up on a display it reached too early: start it again.
    XSESSION_WM_PID=""
    for _ in $(seq 1200); do
        if [[ -z "$XSESSION_WM_PID" ]] || ! kill -0 "$XSESSION_WM_PID" 2>/dev/null; then
            openbox >/dev/null 2>&1 &
            XSESSION_WM_PID=$!
        fi
        wmctrl -m >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    echo "window manager did not start" >&2
    return 1
}

xsession_stop() {
    kill "${XSESSION_WM_PID:-}" "${XSESSION_XVFB_PID:-}" 2>/dev/null || true
    wait 2>/dev/null || true
}

# Waits for a top-level window whose title starts with $1; prints its id.
xsession_wait_window() {
    local prefix="$1" id
    for _ in $(seq 200); do
        id="$(xdotool search --onlyvisible --name "^${prefix}" 2>/dev/null | head -n1 || true)"
        if [[ -n "$id" ]]; then
            echo "$id"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# Asks the console's window $1 (process $2) to close as the desktop does, and
# answers its question about unsaved rows with the key $3 (alt+w: close
# without saving; Return: save and close). Returns once the process has
# ended; the caller reaps it with wait. Fails after $4 seconds (default 20).
xsession_close() {
    local window="$1" pid="$2" answer="${3:-alt+w}" limit="${4:-20}"
    local deadline=$((SECONDS + limit)) question answered=" "
    wmctrl -i -c "$window"
    while kill -0 "$pid" 2>/dev/null; do
        ((SECONDS < deadline)) || { echo "still running $limit s after the close request" >&2; return 1; }
        question="$(xdotool search --all --onlyvisible --pid "$pid" --name '^ZEL - Furnace Controller$' 2>/dev/null | head -n1 || true)"
        # Each question is answered once, when the keys will reach it.
        if [[ -n "$question" && "$answered" != *" $question "* ]]; then
            xdotool windowactivate --sync "$question" 2>/dev/null || true
            if [[ "$(xdotool getwindowfocus 2>/dev/null || true)" == "$question" ]]; then
                xdotool key --clearmodifiers "$answer" 2>/dev/null || true
                answered+="$question "
            fi
        fi
        sleep 0.05
    done
}

# Saves a screenshot of the whole display to $1.
xsession_screenshot() {
    import -window root "$1" 2>/dev/null || true
}
