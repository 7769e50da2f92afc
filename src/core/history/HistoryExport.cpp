/*
 * Turns history rows, read once and in order from a HistoryRowSource, into CSV or sheet files
 * through exportParts(). A CSV export is a single file however many rows come; sheets are split,
 * and the row read ahead at the end of one sheet is carried into the next. Since the source cannot
 * be rewound, the parts depend on being written one after another.
 */
#include "HistoryExport.h"

#include "core/export/LogFileExport.h"
#include "core/xls/BiffWriter.h"
#include "core/xls/Cp949Codec.h"
#include "core/xls/SheetSteps.h"

#include <QIODevice>
#include <QLocale>

#include <optional>

namespace zel {

namespace {

// Handed to the device a chunk at a time: a month's file is millions of lines.
constexpr qsizetype kCsvChunkBytes = 64 * 1024;
// A sheet has 256 columns; the time takes the first.
constexpr int kMaxSheetReadouts = 255;

QString timeCaption()
{
    return QStringLiteral("Time");
}

Expected<void> writeAll(QIODevice& device, const QByteArray& bytes)
{
    // write() gives -1 on failure, which counts as zero bytes taken for the reason; a short write
    // is a failure too.
    const qint64 taken = device.write(bytes);
    if (taken != bytes.size())
        return Error{deviceFailureReason(device, qMax<qint64>(taken, 0), bytes.size())};
    return {};
}

Expected<bool> writeCsv(QIODevice& device, const QStringList& readouts, HistoryRowSource& source)
{
    // The header starts the first chunk, so a source without rows still gives a file with its
    // title line.
    QByteArray chunk = historyCsvHeader(readouts);
    for (;;) {
        const Expected<std::optional<HistoryRow>> row = source.next();
        if (!row)
            return row.error();
        // Two levels: an error in the Expected is a failed read, an empty optional inside it is
        // the end of the rows.
        if (!*row)
            break;
        chunk += historyCsvLine(**row);
        if (chunk.size() >= kCsvChunkBytes) {
            if (const Expected<void> written = writeAll(device, chunk); !written)
                return written.error();
            chunk.clear();
        }
    }
    if (const Expected<void> written = writeAll(device, chunk); !written)
        return written.error();
    // No further part, whatever rowsPerFile says.
    return false;
}

// One sheet of at most `rowsPerSheet` rows; `pending` carries the row read
// ahead to learn whether another sheet follows.
Expected<bool> writeSheetPart(QIODevice& device, const QStringList& readouts,
                              HistoryRowSource& source, int rowsPerSheet,
                              std::optional<HistoryRow>& pending)
{
    // Readouts past the 255th are left out of the sheet; the CSV form has them all.
    const int columns = int(qMin(readouts.size(), qsizetype(kMaxSheetReadouts)));
    BiffWriter writer(device);
    SheetSteps steps(writer);
    const auto keep = [&steps](const Expected<void>& step) { return steps.keep(step); };
    bool going = steps.begin() && keep(writer.WriteLabelCell(0, 0, toCp949(timeCaption())));
    for (int c = 0; going && c < columns; ++c)
        going = keep(writer.WriteLabelCell(quint16(c + 1), 0, toCp949(readouts[c])));
    int rows = 0;
    bool more = false;
    while (going) {
        // A row left by the previous sheet is written before the source is asked for another.
        if (!pending) {
            Expected<std::optional<HistoryRow>> next = source.next();
            if (!next) {
                keep(next.error());
                break;
            }
            pending = next.takeValue();
        }
        if (!pending)
            break;
        // Tested only with a row in hand, so a further sheet is announced only if it has something
        // to hold. At two rows per sheet, three rows give a second sheet with the third row, while
        // exactly two end the source first and give one sheet.
        if (rows == rowsPerSheet) {
            more = true;
            break;
        }
        const auto sheetRow = quint16(++rows);
        going = keep(writer.WriteLabelCell(0, sheetRow, historyTimeText(pending->t).toLatin1()));
        for (int c = 0; going && c < columns; ++c) {
            // A row with fewer values than there are readouts gets empty cells for the rest.
            const std::optional<double>& value = pending->values.value(c);
            // No reading: an empty text, as the console's logs leave it.
            going = value ? keep(writer.WriteNumberCell(quint16(c + 1), sheetRow, *value))
                          : keep(writer.WriteLabelCell(quint16(c + 1), sheetRow, {}));
        }
        // Let go only once its cells are written; until then it must stay, or the next sheet would
        // lose it.
        pending.reset();
    }
    // Failures kept above, the source's included, leave through here: this is the function's only
    // error return.
    if (const Expected<void> ended = steps.end(); !ended)
        return ended.error();
    return more;
}

} // namespace

QString historyExportName(int furnaceNo, const QDateTime& from, const QDateTime& to,
                          HistoryFileFormat format)
{
    // The C locale keeps the digits the same on every system. Ranges that differ only in seconds
    // get the same name.
    const QString stamp = QStringLiteral("yyyyMMdd-HHmm");
    return QStringLiteral("F%1_history_%2_%3.%4")
        .arg(furnaceNo)
        .arg(QLocale::c().toString(from, stamp), QLocale::c().toString(to, stamp),
             format == HistoryFileFormat::Csv ? QStringLiteral("csv") : QStringLiteral("xls"));
}

QString historyTimeText(qint64 ms)
{
    // Local time, without an offset from UTC; the text is plain ASCII, so the callers' toLatin1()
    // loses nothing.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODateWithMs);
}

QString historyValueText(double value)
{
    // The fewest digits that read back as the same double: 0.1 stays "0.1". The decimal sign is a
    // point in every locale, so it cannot split a CSV cell.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray historyCsvHeader(const QStringList& readouts)
{
    // The names are the console's own: letters, digits and underscores,
    // nothing a CSV cell would have to quote.
    return (QStringList{timeCaption()} + readouts).join(u',').toUtf8() + "\r\n";
}

QByteArray historyCsvLine(const HistoryRow& row)
{
    // A missing reading keeps its comma, so later values stay in their columns: 1.5, none, 2
    // becomes ",1.5,,2" after the time.
    QByteArray line = historyTimeText(row.t).toLatin1();
    for (const std::optional<double>& value : row.values) {
        line += ',';
        if (value)
            line += historyValueText(*value).toLatin1();
    }
    return line + "\r\n";
}

Expected<QStringList> exportHistory(const QString& fileName, HistoryFileFormat format,
                                    const QStringList& readouts, HistoryRowSource& source,
                                    const ExportOptions& options)
{
    if (format == HistoryFileFormat::Csv) {
        return exportParts(
            fileName, [&](QIODevice& device, int) { return writeCsv(device, readouts, source); },
            options);
    }
    // At least one row per sheet: with zero, each sheet would stop before its first row and ask
    // for another without end.
    const int rowsPerSheet = qBound(1, options.rowsPerFile, kMaxSheetDataRows);
    // Lives outside the lambda because it must outlast the single call that writes one sheet.
    std::optional<HistoryRow> pending;
    return exportParts(
        fileName,
        [&](QIODevice& device, int) {
            return writeSheetPart(device, readouts, source, rowsPerSheet, pending);
        },
        options);
}

} // namespace zel
