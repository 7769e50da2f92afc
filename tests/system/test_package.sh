#!/usr/bin/env bash
# The Debian package as an operator gets it: cpack in the build tree (the
# program already built there) writes it to a temporary folder; its control
# fields, files, desktop entry and man page are checked; unpacked into a
# throw-away root, the program starts from there under Xvfb in a folder of
# its own, and the launcher starts it in ~/ZEL; both close with code 0.
# Usage: test_package.sh <build dir> <project version> [artifacts dir]
set -euo pipefail
build="$(realpath "$1")"
version="$2"
artifacts="${3:-$PWD/artifacts}"
mkdir -p "$artifacts"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tests/system/xsession.sh
source "$here/xsession.sh"

tmp="$(mktemp -d)"
cleanup() {
    xsession_stop
    rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
step_start=$SECONDS
ok() { echo "ok ($((SECONDS - step_start)) s): $*"; step_start=$SECONDS; }

# --- Build the package --------------------------------------------------
[[ -x "$build/src/app/zel-furnace-controller" ]] || fail "the program is not built in $build"
(cd "$build" && cpack -G DEB -B "$tmp/package") >"$artifacts/cpack.log" 2>&1 ||
    { cat "$artifacts/cpack.log" >&2; fail "cpack failed"; }
deb="$tmp/package/zel-furnace-controller_${version}_$(dpkg --print-architecture).deb"
[[ -f "$deb" ]] || fail "no $(basename "$deb") in: $(ls "$tmp/package")"
ok "cpack wrote $(basename "$deb")"

# --- Control fields ------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
[[ "$(field Package)" == zel-furnace-controller ]] || fail "Package is '$(field Package)'"
[[ "$(field Version)" == "$version" ]] || fail "Version is '$(field Version)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
[[ -n "$(field Description)" ]] || fail "no Description"
depends="$(field Depends)"
# Computed from the binary: Qt and QCustomPlot; named: the fonts it asks for
# and the SQL driver plug-in of the run history.
for dependency in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6serialbus6 \
    libqcustomplot libc6 \
    fonts-nanum fonts-dejavu-core libqt6sql6-sqlite; do
    grep -qE "(^|, )${dependency}[^,]*" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
ok "control fields, Depends: $depends"
# A plant's PostgreSQL server is optional: its driver is recommended only.
[[ "$(field Recommends)" == libqt6sql6-psql ]] || fail "Recommends is '$(field Recommends)'"

# --- Files and their modes ------------------------------------------------
listing="$(dpkg-deb --contents "$deb")"
has() { # <mode prefix> <path>
    grep -qE "^$1 .* \./${2//./\\.}( ->.*)?$" <<<"$listing" || fail "package lacks $2 ($1)"
}
has -rwxr-xr-x usr/bin/zel-furnace-controller
has -rwxr-xr-x usr/bin/zel-furnace-controller-launcher
has -rwxr-xr-x usr/bin/zel-instrument-sim
has -rw-r--r-- usr/share/doc/zel-furnace-controller/instruments.example.ini
has -rw-r--r-- usr/share/man/man1/zel-instrument-sim.1.gz
has -rw-r--r-- usr/share/applications/zel-furnace-controller.desktop
has -rw-r--r-- usr/share/icons/hicolor/scalable/apps/zel-furnace-controller.svg
has -rw-r--r-- usr/share/icons/hicolor/48x48/apps/zel-furnace-controller.png
has -rw-r--r-- usr/share/icons/hicolor/256x256/apps/zel-furnace-controller.png
has -rw-r--r-- usr/share/man/man1/zel-furnace-controller.1.gz
has lrwxrwxrwx usr/share/man/man1/zel-furnace-controller-launcher.1.gz
has -rw-r--r-- usr/share/doc/zel-furnace-controller/copyright
has -rw-r--r-- usr/share/doc/zel-furnace-controller/changelog.gz
places=' \./usr/(bin|share/(applications|icons/hicolor|man/man1|doc/zel-furnace-controller))/'
if grep -vE '^d' <<<"$listing" | grep -vqE "$places"; then
    fail "files outside the expected places: $(grep -vE '^d' <<<"$listing" | grep -vE "$places")"
fi

root="$tmp/root"
dpkg -x "$deb" "$root"
for size in 48 256; do
    png="$root/usr/share/icons/hicolor/${size}x$size/apps/zel-furnace-controller.png"
    [[ "$(identify -format '%wx%h' "$png")" == "${size}x$size" ]] || fail "$png is not ${size}x$size"
done
rsvg-convert --width 64 --height 64 "$root/usr/share/icons/hicolor/scalable/apps/zel-furnace-controller.svg" \
    >"$tmp/scalable.png" || fail "the scalable icon does not render"
ok "files in their places, icons of their sizes"

# --- Copyright, changelog and hardening, as Debian asks ---------------------
doc="$root/usr/share/doc/zel-furnace-controller"
grep -qiF "no licence is granted unless the project states one" "$doc/copyright" ||
    fail "the copyright file does not say that no licence is granted: $(cat "$doc/copyright")"
gzip -t "$doc/changelog.gz" || fail "changelog.gz is not gzip"
zcat "$doc/changelog.gz" >"$tmp/changelog"
[[ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Source)" == zel-furnace-controller ]] ||
    fail "the changelog is not the package's: $(head -n1 "$tmp/changelog")"
[[ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)" == "$version" ]] ||
    fail "the changelog's version is not $version: $(head -n1 "$tmp/changelog")"
binary="$root/usr/bin/zel-furnace-controller"
dynamic="$(readelf -dW "$binary")"
grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" ||
    fail "the program is not linked with -z now: $(readelf -dW "$binary" | grep FLAGS)"
headers="$(readelf -lW "$binary")"
grep -q GNU_RELRO <<<"$headers" || fail "the program has no read-only relocations (-z relro)"
symbols="$(readelf --dyn-syms -W "$binary")"
grep -q ' __stack_chk_fail' <<<"$symbols" || fail "the program is built without stack protection"
# No pipe into grep -q: its early exit would fail the pipeline (pipefail).
fortified="$(grep -vF __stack_chk_fail <<<"$symbols")"
grep -qE ' __[a-z_]+_chk(@|$)' <<<"$fortified" ||
    fail "the program calls no fortified libc function (-D_FORTIFY_SOURCE)"
ok "copyright, changelog and hardening (bindnow, relro, stack protector, fortify)"

# --- Desktop entry -------------------------------------------------------
desktop="$root/usr/share/applications/zel-furnace-controller.desktop"
report="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate: $report"
# Hints are suggestions; errors and warnings are faults.
! grep -qiE ': (error|warning):' <<<"$report" || fail "desktop-file-validate: $report"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[[ "$(entry Name)" == "ZEL - Furnace Controller" ]] || fail "Name is '$(entry 'Name')'"
[[ -n "$(entry 'Name\[ko\]')" ]] || fail "no Korean name"
[[ "$(entry Exec)" == zel-furnace-controller-launcher ]] || fail "Exec is '$(entry Exec)'"
[[ -x "$root/usr/bin/$(entry Exec)" ]] || fail "Exec names no installed program"
[[ -f "$root/usr/share/icons/hicolor/48x48/apps/$(entry Icon).png" ]] || fail "Icon names no icon"
ok "desktop entry valid"

# --- Man page ------------------------------------------------------------
for page in zel-furnace-controller zel-furnace-controller-launcher; do
    MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" \
        >"$tmp/$page.txt" 2>"$tmp/$page.err" || fail "man -l $page: $(cat "$tmp/$page.err")"
    [[ ! -s "$tmp/$page.err" ]] || fail "man -l $page warns: $(cat "$tmp/$page.err")"
done
cmp -s "$tmp/zel-furnace-controller.txt" "$tmp/zel-furnace-controller-launcher.txt" ||
    fail "the launcher's page is not the program's"
text="$(tr -s ' \n' ' ' <"$tmp/zel-furnace-controller.txt")"
# shellcheck disable=SC2088 # the page shows a tilde, not a home folder
for phrase in "directory it is started from" "~/ZEL" "temp" "AutoSave/Fn_yyyy-mm-dd_hh-mm-ss.xls" \
    "_recovered.xls" "journal" "SIGTERM, SIGINT and SIGHUP" "EXIT STATUS" "LIVE INSTRUMENTS" \
    "instruments.example.ini"; do
    grep -qF -- "$phrase" <<<"$text" || fail "man page lacks '$phrase'"
done
ok "man pages readable"

# --- apt would install it here ------------------------------------------
if [[ $(id -u) -eq 0 ]]; then
    apt-get install --simulate --no-install-recommends "$deb" >"$artifacts/apt-simulate.log" 2>&1 ||
        { cat "$artifacts/apt-simulate.log" >&2; fail "apt cannot install the package"; }
    grep -q '^Inst zel-furnace-controller ' "$artifacts/apt-simulate.log" ||
        fail "apt would not install it: $(cat "$artifacts/apt-simulate.log")"
    ok "apt install would succeed"
fi

# --- The unpacked program and launcher in a real window ----------------------
# A display started while other tests start theirs may lose its number or
# its window manager to them: try again rather than fail.
session_deadline=$((SECONDS + 40))
until xsession_start; do
    xsession_stop
    ((SECONDS < session_deadline)) || fail "no X display with a window manager"
    echo "starting the X display again" >&2
done
unset LD_LIBRARY_PATH QT_QPA_PLATFORM QT_PLUGIN_PATH

# The sizes of the pictures in a window's _NET_WM_ICON: width, height and
# width x height pixels, one after another.
window_icon_sizes() {
    xprop -id "$1" -len 1000000 -notype 32c _NET_WM_ICON | sed 's/^[^=]*= *//' | tr -d ' ' |
        tr ',' '\n' | awk '{ v[NR] = $1 }
            END { for (i = 1; i + 1 <= NR; i += 2 + v[i] * v[i + 1]) s = s " " v[i] "x" v[i + 1]
                  print substr(s, 2) }'
}

run_and_close() { # <workdir> <home> <screenshot> <program>
    local workdir="$1" home="$2" shot="$3" program="$4"
    (cd "$workdir" && HOME="$home" exec "$program") >"$artifacts/package-console.log" 2>&1 &
    local pid=$!
    local window
    window="$(xsession_wait_window "ZEL - Furnace Controller")" ||
        fail "no window from $program: $(cat "$artifacts/package-console.log")"
    # What the menu and the task switcher go by: the class the desktop entry
    # names, and the icon.
    local wm_class
    wm_class="$(xprop -id "$window" WM_CLASS)"
    grep -qF "\"$(entry StartupWMClass)\"" <<<"$wm_class" || fail "WM_CLASS is $wm_class"
    local icons
    icons="$(window_icon_sizes "$window")"
    [[ "$icons" == "48x48 256x256" ]] || fail "window icons are '$icons'"
    xsession_screenshot "$artifacts/$shot"
    xsession_close "$window" "$pid" alt+w || fail "no close after the request"
    local code=0
    wait "$pid" || code=$?
    ((code == 0)) || fail "exit code $code from $program"
}

# From a terminal: the program works in the current directory.
workdir="$tmp/work"
mkdir -p "$workdir" "$tmp/home"
run_and_close "$workdir" "$tmp/home" package_start.png "$root/usr/bin/zel-furnace-controller"
[[ -d "$workdir/temp" && -d "$workdir/AutoSave" ]] || fail "no temp and AutoSave in the working folder"
[[ ! -e "$tmp/home/ZEL" ]] || fail "the program alone made ~/ZEL"
ok "unpacked program started in its folder and closed with code 0"

# From the menu: the launcher makes ~/ZEL and starts it there, whatever the
# directory it is started from.
elsewhere="$tmp/elsewhere"
mkdir -p "$elsewhere"
run_and_close "$elsewhere" "$tmp/home" package_launcher.png "$root/usr/bin/$(entry Exec)"
[[ -d "$tmp/home/ZEL/temp" && -d "$tmp/home/ZEL/AutoSave" ]] || fail "no temp and AutoSave in ~/ZEL"
[[ -z "$(ls -A "$elsewhere")" ]] || fail "the launcher wrote into its starting directory"
ok "launcher started it in ~/ZEL and it closed with code 0"
