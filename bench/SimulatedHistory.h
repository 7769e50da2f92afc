#pragma once

// A store filled with the simulator's curves, one value a second per
// readout, as the console records them: a reading only when the readout's
// logged text changes, and readings older than a day packed after each day.

#include "PackedHistory.h"
#include "core/history/HistoryRecords.h"
#include "core/instruments/ReadoutText.h"
#include "history/HistoryStore.h"
#include "sim/SimulatedPlant.h"

#include <QString>

#include <array>
#include <cstdio>
#include <functional>

namespace zel::bench {

struct SimulatedReadout
{
    const char* name;
    const char* initialText; // the page's: the form the value is logged in
    std::function<double(const sim::SimulatedPlant&, int furnace, double seconds)> value;
};

inline const std::array<SimulatedReadout, 8>& simulatedReadouts()
{
    using P = sim::SimulatedPlant;
    static const std::array<SimulatedReadout, 8> readouts = {{
        {"Edit_LV", "7.60E+02", [](const P& p, int f, double s) { return p.lowVacuum(f, s); }},
        {"Edit_HV", "7.60E+01", [](const P& p, int f, double s) { return p.highVacuum(f, s); }},
        {"Edit_GF", "0000", [](const P& p, int f, double s) { return p.gasFlow(f, s); }},
        {"Edit_TPS", "38000", [](const P& p, int f, double s) { return p.turboSpeed(f, s); }},
        {"Edit_TC1", "0000", [](const P& p, int f, double s) { return p.temperature(f, 1, s); }},
        {"Edit_TC2", "0000", [](const P& p, int f, double s) { return p.temperature(f, 2, s); }},
        {"Edit_TC3", "0000", [](const P& p, int f, double s) { return p.temperature(f, 3, s); }},
        {"Edit_TC4", "0000", [](const P& p, int f, double s) { return p.temperature(f, 4, s); }},
    }};
    return readouts;
}

// Appends `seconds` of the plant from `startMs` on, for furnaces 1..furnaces,
// an hour a batch, packing what is a day old at the end of each day. Returns the readings written;
// -1 on a failure, told on stderr.
inline qint64 fillSimulatedHistory(HistoryStore& store, qint64 startMs, qint64 seconds,
                                   int furnaces)
{
    const sim::SimulatedPlant plant;
    const auto& readouts = simulatedReadouts();
    std::array<std::array<QString, 8>, 4> logged;
    std::array<ReadoutFormat, 8> formats;
    for (size_t r = 0; r < readouts.size(); ++r)
        formats[r] = readoutFormatFor(QString::fromLatin1(readouts[r].initialText));
    qint64 written = 0;
    HistoryBatch batch;
    for (qint64 s = 0; s < seconds; ++s) {
        for (int f = 1; f <= furnaces; ++f) {
            for (size_t r = 0; r < readouts.size(); ++r) {
                const QString text =
                    readoutText(formats[r], readouts[r].value(plant, f, double(s))).logged;
                QString& last = logged[size_t(f - 1)][r];
                if (text == last)
                    continue;
                last = text;
                batch.readings.append(
                    Reading{startMs + s * 1000, f, QString::fromLatin1(readouts[r].name),
                            text.isEmpty() ? std::nullopt : std::optional(text.toDouble())});
            }
        }
        if ((s + 1) % 3600 == 0 || s + 1 == seconds) {
            if (const Expected<void> appended = store.append(batch); !appended) {
                std::fprintf(stderr, "cannot fill the store: %s\n",
                             qPrintable(appended.error().message));
                return -1;
            }
            written += batch.readings.size();
            batch = {};
        }
        if ((s + 1) % 86400 == 0) {
            PackFigures packed;
            if (!packUpTo(store, startMs + (s + 1) * 1000 - kPlainMs, packed))
                return -1;
        }
    }
    return written;
}

} // namespace zel::bench
