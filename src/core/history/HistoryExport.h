#pragma once

#include "core/Expected.h"
#include "core/export/StagedExport.h"
#include "core/history/HistoryRows.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zel {

enum class HistoryFileFormat
{
    Csv,
    Xls,
};

// "F1_history_20261217-0800_20261217-1600.csv": the furnace and the span in
// local time, the same on every locale so that the files sort by time.
QString historyExportName(int furnaceNo, const QDateTime& from, const QDateTime& to,
                          HistoryFileFormat format);

// The files' texts. A time is the local date and time with milliseconds,
// "2026-12-17T08:00:00.250"; a value is the shortest decimal that reads back
// as the same number, "0.0012", "7.6e-05", "850".
QString historyTimeText(qint64 ms);
QString historyValueText(double value);

// CSV: UTF-8, comma-separated, lines ending in CR LF. A header line "Time"
// and the readouts' names, then one line per change; a cell without a
// reading is empty.
QByteArray historyCsvHeader(const QStringList& readouts);
QByteArray historyCsvLine(const HistoryRow& row);

// Writes the rows of `source`, one furnace's readouts as `readouts` names
// them, to `fileName`, staged like every export: the file appears whole or
// not at all. CSV goes to one file. The sheet takes the CSV's texts for the
// title row and the times, numbers for the values and an empty text for no
// reading; a span of more rows than one sheet holds (options.rowsPerFile)
// continues in "_part2" and further files, each with the title row.
Expected<QStringList> exportHistory(const QString& fileName, HistoryFileFormat format,
                                    const QStringList& readouts, HistoryRowSource& source,
                                    const ExportOptions& options = {});

} // namespace zel
