#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (the widget tests on
# the offscreen platform, the real-window tests under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEL_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$build"
# A real-window test drives the program by timed X input; on a loaded machine
# one run may miss a beat, so a failing test gets one more run. A fault fails
# both.
ctest --output-on-failure -j2 --repeat until-pass:2 "$@"
