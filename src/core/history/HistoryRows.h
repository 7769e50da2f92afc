#pragma once

#include "core/Expected.h"
#include "core/history/HistoryRecords.h"

#include <QHash>
#include <QStringList>
#include <QVector>

#include <optional>

namespace zel {

// One line of a furnace's exported history: the time of a change and every
// readout's value in force from then on (none: no reading).
struct HistoryRow
{
    qint64 t = 0; // milliseconds since 1970-01-01 UTC
    QVector<std::optional<double>> values;

    bool operator==(const HistoryRow&) const = default;
};

// Turns a furnace's readings, in time order, into rows: one per time at
// which any value changed. Readings from before the span's start (the
// values in force then) count as at the start, so the first row tells the
// state the span begins with. A reading that changes nothing (a value told
// again, or the values in force handed once more where a span read in
// pieces starts a piece) makes no row.
class HistoryRowBuilder
{
public:
    HistoryRowBuilder(const QStringList& readouts, qint64 fromMs);

    void add(const Reading& reading, QVector<HistoryRow>& completed);
    // The row at the latest time, once no reading of that time can follow.
    void finish(QVector<HistoryRow>& completed);

private:
    QHash<QString, int> m_column;
    qint64 m_fromMs;
    QVector<std::optional<double>> m_values; // in force, the pending time's readings applied
    std::optional<HistoryRow> m_last;        // the latest row handed out
    std::optional<qint64> m_pendingT;        // the time whose readings are being gathered
};

// A source of rows read once from its start, a piece at a time: the rows of
// a long span never all lie in memory together.
class HistoryRowSource
{
public:
    virtual ~HistoryRowSource() = default;
    // The next row; none once the span is done.
    virtual Expected<std::optional<HistoryRow>> next() = 0;
};

} // namespace zel
