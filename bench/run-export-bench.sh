#!/bin/sh
# Builds bench_export if needed, installs the JavaScript writer into
# bench/node_modules (git-ignored) and prints the export figures.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-"$root/build-export"}
runs=${RUNS:-15}

if [ ! -x "$build/bench/bench_export" ]; then
    cmake -S "$root" -B "$build" >/dev/null
    cmake --build "$build" -j2 --target bench_export >/dev/null
fi
if [ ! -d "$here/node_modules/xlsx" ]; then
    npm install --prefix "$here" --no-save --no-audit --no-fund xlsx >/dev/null
fi

rows=$(mktemp --suffix=.json)
trap 'rm -f "$rows"' EXIT
ours_out=$("$build/bench/bench_export" --runs "$runs" --dump-rows "$rows")
echo "$ours_out"
js_out=$(node "$here/export_sheetjs.mjs" "$rows" "$runs")
echo "$js_out"

ours=$(echo "$ours_out" | sed -n 's/^ours_ms=//p')
js=$(echo "$js_out" | sed -n 's/^sheetjs_ms=//p')
awk -v o="$ours" -v j="$js" 'BEGIN { printf "sheetjs_over_ours=%.1f (target >= 10.0)\n", j / o }'
