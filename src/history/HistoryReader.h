#pragma once

#include "core/Expected.h"
#include "core/history/HistoryRecords.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace zel {

// One readout over a span, ready to draw: at most a few points per pixel
// column (each column's first, least, greatest and last value in time
// order), NaN where there was no reading, so the line breaks there.
struct SeriesData
{
    QString readout;       // "Edit_LV"
    QVector<double> t;     // seconds since 1970-01-01 UTC
    QVector<double> value; // NaN: no reading from this point on
};

struct SpanData
{
    qint64 fromMs = 0;
    qint64 toMs = 0;
    QVector<SeriesData> series;   // every readout the store has for the furnace
    QVector<HistoryEvent> events; // of the furnace and of the console as a whole
    // Packed blocks that cannot be read (damaged, or written by a later
    // version), one text each naming the file, the readout and the hour:
    // their readouts show no reading from there on, the rest as ever.
    QStringList unreadable;
};

// Reads the store for the History window and its exports, on a connection
// of its own; never blocks the writer (WAL).
class HistoryReader
{
public:
    static Expected<std::unique_ptr<HistoryReader>> open(const QString& path);
    ~HistoryReader();
    HistoryReader(const HistoryReader&) = delete;
    HistoryReader& operator=(const HistoryReader&) = delete;

    // The furnace's readouts over [fromMs, toMs], decimated to `columns`
    // pixel columns; each series starts with the value in force at fromMs.
    Expected<SpanData> span(int furnace, qint64 fromMs, qint64 toMs, int columns) const;
    // Every reading of the furnace over [fromMs, toMs], in time order,
    // beginning with the value of each readout in force at fromMs; for exports.
    // Where unreadable is given, a block that cannot be read is named there
    // and read as no reading from its hour on; without it, it is an error.
    Expected<QVector<Reading>> readings(int furnace, qint64 fromMs, qint64 toMs,
                                        QStringList* unreadable = nullptr) const;
    // The first and last time the store has for the furnace; none when
    // empty. Blocks that cannot be read as with readings().
    Expected<std::optional<std::pair<qint64, qint64>>>
    extent(int furnace, QStringList* unreadable = nullptr) const;

private:
    struct Private;
    explicit HistoryReader(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace zel
