#!/bin/sh
# Builds the benchmarks (Release) and runs every one of them, printing their
# figures. BUILD_DIR picks the build folder; RUNS repeats the sampling
# benchmark (compare the runs: the machine may be shared); extra arguments go
# to bench_sampling (see its header for the options).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-"$root/build-bench"}
runs=${RUNS:-1}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target bench_sampling bench_export bench_window_export \
    bench_journal bench_instruments bench_instrumentconfig bench_alarms bench_first_paint \
    bench_idle bench_history >/dev/null

# On the offscreen platform, with the window's own texts the same on every
# machine (C.UTF-8); Qt's and the chart library's start-up notices are
# dropped, the benchmark's own warnings kept.
offscreen() {
    QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 "$@" 2>&1 |
        grep -v -e 'QCUSTOMPLOT_USE_OPENGL' -e 'XDG_RUNTIME_DIR' -e 'propagateSizeHints' || true
}

echo "== bench_sampling: per-tick cost and memory of logging, date/time text"
i=1
while [ "$i" -le "$runs" ]; do
    [ "$runs" -gt 1 ] && echo "-- run $i of $runs"
    offscreen "$build/bench/bench_sampling" "$@"
    i=$((i + 1))
done

echo
echo "== bench_window_export: whole export in the window against a plain write"
# The folder written to decides the plain write's figure too: EXPORT_DIR
# picks it (default: a temporary folder).
offscreen "$build/bench/bench_window_export" \
    ${EXPORT_DIR:+--dir "$EXPORT_DIR"}

echo
echo "== bench_instruments: the tick and idle CPU with every readout live on the simulator, quiet and under load"
offscreen "$build/bench/bench_instruments"

echo
echo "== bench_instrumentconfig: reading a 10 MB instruments file of 105,000 sections"
"$build/bench/bench_instrumentconfig"

echo
echo "== bench_export: spreadsheet export speed"
BUILD_DIR="$build" "$here/run-export-bench.sh"

echo
echo "== bench_first_paint: process start to the first frame, console against a bare window"
# On a virtual X display where there is one, as on a desktop; else offscreen.
if command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/bench_first_paint"
else
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_first_paint"
fi

echo
echo "== bench_idle: idle CPU sampling four furnaces, console against the least program"
"$build/bench/bench_idle"

echo
echo "== bench_journal: journal size over a month, recovery of a million rows"
"$build/bench/bench_journal" ${EXPORT_DIR:+--dir "$EXPORT_DIR"}

echo
echo "== bench_alarms: 60 readouts crossing their limits, clicks on the Alarms window and tabs"
offscreen "$build/bench/bench_alarms"

echo
echo "== bench_history: the run history over a month of the simulator's four furnaces"
"$build/bench/bench_history" ${EXPORT_DIR:+--dir "$EXPORT_DIR"}
