#pragma once

// Packs a filled store as the console's writer leaves it: every readout-hour
// older than the plain days in blocks, a step at a time. For the history
// benchmarks, whose stores must be as a running console keeps them.

#include "history/HistoryStore.h"

#include <QElapsedTimer>

#include <cstdio>

namespace zel::bench {

inline constexpr qint64 kPlainMs = 86'400'000; // the default plain_days: 1
inline constexpr int kPackStepRows = 2000;     // as the writer steps

struct PackFigures
{
    qint64 rows = 0; // plain rows moved
    double ms = 0;   // in packStep
};

// Runs packStep until nothing is left below cutoffMs; false on a failure,
// told on stderr.
inline bool packUpTo(HistoryStore& store, qint64 cutoffMs, PackFigures& figures)
{
    for (;;) {
        QElapsedTimer timer;
        timer.start();
        const Expected<int> moved = store.packStep(cutoffMs, kPackStepRows);
        figures.ms += double(timer.nsecsElapsed()) / 1e6;
        if (!moved) {
            std::fprintf(stderr, "cannot pack the store: %s\n", qPrintable(moved.error().message));
            return false;
        }
        if (*moved == 0)
            return true;
        figures.rows += *moved;
    }
}

} // namespace zel::bench
