#pragma once

// Fills a run history as the console would keep it over days of the
// simulator's four furnaces: every readout sampled once a second through
// the same wire format the simulator answers in, turned into its readout's
// text, and kept when the logged text changes. For the history benchmarks.

#include "core/history/HistoryRecords.h"
#include "core/instruments/ReadoutText.h"
#include "history/HistoryStore.h"
#include "sim/SimulatedPlant.h"

#include <QString>

#include <cmath>
#include <functional>
#include <vector>

namespace zel::bench {

struct FillReadout
{
    const char* readout; // as the history names it
    const char* initial; // the readout's initial text, which gives its form
    std::function<double(const sim::SimulatedPlant&, int furnace, double seconds)> value;
};

// The 15 readouts of a furnace in the simulator's instruments file, each as
// the console decodes the simulator's reply or register.
inline std::vector<FillReadout> simulatorReadouts()
{
    using P = sim::SimulatedPlant;
    // "LV 1.234E-03": three decimals on the wire.
    const auto scientific = [](double v) { return QByteArray::number(v, 'E', 3).toDouble(); };
    // An int16 register of tenths, scale 0.1.
    const auto tenths = [](double v) { return std::round(v * 10) * 0.1; };
    std::vector<FillReadout> readouts = {
        {"Edit_LV", "7.60E+02",
         [=](const P& p, int f, double s) { return scientific(p.lowVacuum(f, s)); }},
        {"Edit_HV", "7.60E+01",
         [=](const P& p, int f, double s) { return scientific(p.highVacuum(f, s)); }},
        {"Edit_GF", "0000",
         [](const P& p, int f, double s) { return std::round(p.gasFlow(f, s) * 100) * 0.01; }},
        {"Edit_TPS", "38000",
         [](const P& p, int f, double s) { return double(qRound(p.turboSpeed(f, s))); }},
        {"Edit_TCC", "0000",
         [](const P& p, int f, double s) { return double(float(p.temperature(f, 0, s))); }},
    };
    static const char* const tcs[] = {"Edit_TC1", "Edit_TC2", "Edit_TC3", "Edit_TC4"};
    for (int tc = 1; tc <= 4; ++tc)
        readouts.push_back({tcs[tc - 1], "0000", [=](const P& p, int f, double s) {
                                return tenths(p.temperature(f, tc, s));
                            }});
    static const char* const zones[] = {"Edit_Z1l", "Edit_Z1r", "Edit_Z2l",
                                        "Edit_Z2r", "Edit_Z3l", "Edit_Z3r"};
    for (int z = 0; z < 6; ++z)
        readouts.push_back({zones[z], "000", [=](const P& p, int f, double s) {
                                return std::round(p.zone(f, z, s));
                            }});
    return readouts;
}

// Generates the readings of `seconds` from startMs, a batch per
// batchSeconds, and hands each batch to `take` (which stores it).
class HistoryFill
{
public:
    HistoryFill(int furnaces, qint64 startMs) : m_furnaces(furnaces), m_startMs(startMs)
    {
        m_readouts = simulatorReadouts();
        for (const FillReadout& r : m_readouts) {
            m_formats.push_back(readoutFormatFor(QString::fromLatin1(r.initial)));
            m_names.push_back(QString::fromLatin1(r.readout));
        }
        m_logged.assign(size_t(furnaces) * m_readouts.size(), QStringLiteral("?"));
    }

    // The readings of the next second.
    void second(HistoryBatch& batch)
    {
        const double s = double(m_second);
        const qint64 t = m_startMs + m_second * 1000;
        for (int f = 1; f <= m_furnaces; ++f) {
            for (size_t i = 0; i < m_readouts.size(); ++i) {
                const ReadoutText text =
                    readoutText(m_formats[i], m_readouts[i].value(m_plant, f, s));
                QString& last = m_logged[size_t(f - 1) * m_readouts.size() + i];
                if (text.logged == last)
                    continue;
                last = text.logged;
                bool isNumber = false;
                const double value = text.logged.toDouble(&isNumber);
                batch.readings.append(
                    Reading{t, f, m_names[i], isNumber ? std::optional(value) : std::nullopt});
            }
        }
        ++m_second;
    }

    qint64 secondsDone() const { return m_second; }
    qint64 nowMs() const { return m_startMs + m_second * 1000; }

private:
    sim::SimulatedPlant m_plant;
    int m_furnaces;
    qint64 m_startMs;
    qint64 m_second = 0;
    std::vector<FillReadout> m_readouts;
    std::vector<ReadoutFormat> m_formats;
    std::vector<QString> m_names;
    std::vector<QString> m_logged;
};

} // namespace zel::bench
