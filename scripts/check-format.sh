#!/usr/bin/env bash
# Fails when a source file differs from what the repository's .clang-format
# makes of it; `clang-format -i <file>` mends it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
    'bench/*.cpp' 'bench/*.h' 'tools/*.cpp' 'tools/*.h')
clang-format --dry-run -Werror "${files[@]}"
