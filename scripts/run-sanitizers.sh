#!/usr/bin/env bash
# Builds the core and widget tests with a sanitizer and runs them:
#   scripts/run-sanitizers.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)
#   scripts/run-sanitizers.sh tsan   ThreadSanitizer (build-tsan)
# Further arguments go to ctest (e.g. -R tst_closing). The first finding
# stops its test and fails it. Benchmarks, tools and real-window tests are
# neither built nor run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-}"
shift || true
supp="$root/tests/sanitizers"

case "$mode" in
asan)
    flags="-O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    ;;
tsan)
    flags="-O1 -fsanitize=thread -fno-omit-frame-pointer"
    # Qt is not built with the sanitizer: accesses made inside its libraries
    # are not checked (ignore_noninstrumented_modules), and QProcess starts
    # its children in a way the sanitizer refuses by default (die_after_fork).
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0:suppressions=$supp/tsan.supp"
    ;;
*)
    echo "usage: $0 asan|tsan [ctest arguments...]" >&2
    exit 2
    ;;
esac

build="${ZEL_BUILD_DIR:-$root/build-$mode}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Debug with -O1: quicker to build than -O2, stacks still readable.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZEL_FORCE_ASSERTS=ON \
    "${launcher[@]}" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j"$(nproc)" --target zel_unit_tests
cd "$build"
# Unit tests only (core, history, ui); widget tests set the offscreen platform themselves.
ctest --output-on-failure -j"$(nproc)" -L '^(core|history|ui)$' "$@"
