#!/usr/bin/env bash
# Configures and builds into ./build (or $ZEL_BUILD_DIR): everything, or what
# the arguments name (passed on to cmake --build, e.g. --target <name>).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEL_BUILD_DIR:-$root/build}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Paths below the root are hashed relative to it, and the working
    # directory not at all (debug builds would hash it), so clones share hits.
    export CCACHE_BASEDIR="$root"
    export CCACHE_NOHASHDIR=1
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_FORCE_ASSERTS=ON \
    -DZEL_WARNINGS_AS_ERRORS=ON \
    "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" "$@"
