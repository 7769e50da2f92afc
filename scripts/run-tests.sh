#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test (the widget tests on
# the offscreen platform, the real-window tests under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEL_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"
"$root/scripts/build.sh"
cd "$build"
# Every test must pass on its first run: a retry would hide a race.
ctest --output-on-failure -j2 "$@"
