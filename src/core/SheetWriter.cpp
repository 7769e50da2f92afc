#include "SheetWriter.h"

#include "Cp949Codec.h"
#include "DateTimeText.h"
#include "ExportNames.h"
#include "LogTable.h"
#include "TextNumbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel {

int LogTableSheetSource::rowCount() const
{
    return m_table.rowCount();
}

QString LogTableSheetSource::columnCaption(int column) const
{
    return logColumnCaptions().value(column);
}

void LogTableSheetSource::rowTexts(int row, std::array<QString, kSheetCellCount>& texts) const
{
    for (int i = 0; i < kSheetCellCount; ++i)
        texts[size_t(i)] = m_table.subText(row, i);
}

namespace {

bool hasLineBreak(QByteArrayView bytes)
{
    return bytes.contains('\n') || bytes.contains('\r');
}

// A cell read as a number. Bytes from 0x80 on are never part of one, but the
// message should quote the cell as written.
Expected<double> parseCell(QByteArrayView cell, std::u16string& wide)
{
    wide.resize(size_t(cell.size()));
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const auto b = static_cast<unsigned char>(cell[i]);
        if (b >= 0x80)
            return Error{notAFloatMessage(fromCp949(cell))};
        wide[size_t(i)] = char16_t(b);
    }
    return parseFloatText(QStringView(wide.data(), qsizetype(wide.size())));
}

// Turns a row's sub-texts into its cells. The row text is the sub-texts,
// each followed by CR LF, in code page 949, split at its line feeds. The code
// page keeps no state between characters, so each sub-text converts on its
// own to the same bytes; while none holds a CR or LF, sub-text i is cell i
// and the split changes nothing. Logged rows mostly repeat the previous row's
// readouts, so each column keeps its last text, bytes and value.
class RowCells
{
public:
    void encode(const std::array<QString, kSheetCellCount>& texts)
    {
        bool plain = true;
        for (size_t i = 0; i < texts.size(); ++i) {
            Column& column = m_columns[i];
            const QString& text = texts[i];
            const bool same = column.valid && text.size() == column.text.size() &&
                              (text.constData() == column.text.constData() || text == column.text);
            if (!same) {
                column.valid = true;
                column.text = text;
                column.bytes.truncate(0);
                appendCp949(text, column.bytes);
                column.plain = !hasLineBreak(column.bytes);
                column.value.reset();
            }
            plain = plain && column.plain;
        }
        m_plain = plain;
        if (plain)
            return;
        m_joined.truncate(0);
        for (const Column& column : m_columns) {
            m_joined.append(column.bytes);
            m_joined.append("\r\n", 2);
        }
        SplitLines(m_joined, m_cells);
    }

    // The cells are read in place: no copy per row, not even a shared one.
    const QByteArray& cell(int c) const
    {
        return m_plain ? m_columns[size_t(c)].bytes : m_cells[size_t(c)];
    }

    Expected<double> number(int c)
    {
        Column& column = m_columns[size_t(c)];
        if (m_plain && column.value)
            return *column.value;
        const Expected<double> value = parseCell(cell(c), m_wide);
        if (m_plain)
            column.value = value;
        return value;
    }

private:
    struct Column
    {
        bool valid = false;
        bool plain = true;
        QString text;
        QByteArray bytes;
        std::optional<Expected<double>> value;
    };
    std::array<Column, kSheetCellCount> m_columns;
    bool m_plain = true;
    QByteArray m_joined;
    std::array<QByteArray, kSheetCellCount> m_cells;
    std::u16string m_wide;
};

// A log table's rows written from what it keeps: each pooled text is
// converted and read as a number once per sheet, the date/time text is made
// in code-page bytes, the records go straight into the writer's buffer.
// A row the generic way would treat otherwise - a line break in a text, a
// text that is not a number, a date/time text the formatter makes the plain
// way - is left to it, so both ways give the same bytes.
class LogTableRows
{
public:
    explicit LogTableRows(const LogTable& table) : m_table(table)
    {
        if (const DateTimeTextFormatter* formatter = table.formatter())
            m_dates.emplace(*formatter, &appendCp949);
    }

    // Writes table row `row` as sheet row `sheetRow`; false, with nothing
    // written, when the row is the generic way's.
    bool write(int row, quint16 sheetRow, BiffWriter& writer, Expected<void>& result)
    {
        if (!m_dates)
            return false;
        // Logged rows mostly repeat the previous row's readouts.
        const LogTable::TextIds& ids = m_table.textIds(row);
        if (!m_haveNumbers || ids != m_ids) {
            m_haveNumbers = false;
            for (size_t i = 0; i < ids.size(); ++i) {
                const Pooled& text = pooled(ids[i]);
                if (!text.usable)
                    return false;
                m_numbers[i] = text.value;
            }
            m_ids = ids;
            m_haveNumbers = true;
        }
        // The formatter gives no byte below 0x20, so never a line break.
        const std::optional<QByteArrayView> label = m_dates->bytes(m_table.loggedAt(row));
        if (!label)
            return false;
        result = writer.WriteRowCells(sheetRow, *label, m_numbers);
        return true;
    }

private:
    struct Pooled
    {
        bool known = false;
        bool usable = false;
        double value = 0;
    };

    const Pooled& pooled(std::uint32_t id)
    {
        if (id >= m_pooled.size())
            m_pooled.resize(size_t(id) + 1);
        Pooled& text = m_pooled[id];
        if (!text.known) {
            text.known = true;
            const QByteArray bytes = toCp949(m_table.pooledText(id));
            if (!hasLineBreak(bytes)) {
                const Expected<double> value = parseCell(bytes, m_wide);
                text.usable = value.ok();
                if (value)
                    text.value = *value;
            }
        }
        return text;
    }

    const LogTable& m_table;
    std::optional<EncodedDateTimeFormatter> m_dates;
    std::vector<Pooled> m_pooled;
    std::u16string m_wide;
    bool m_haveNumbers = false;
    LogTable::TextIds m_ids{};
    std::array<double, kSheetCellCount - 1> m_numbers{};
};

} // namespace

Expected<void> writeSheet(QIODevice& device, const SheetSource& source, int firstRow, int rowCount,
                          ProgressSink* progress)
{
    if (firstRow < 0 || rowCount < 0 || firstRow > source.rowCount() - rowCount)
        return Error{QStringLiteral("Rows %1 to %2 are not in the view")
                         .arg(firstRow)
                         .arg(qint64(firstRow) + rowCount - 1)};
    if (rowCount > kMaxSheetDataRows)
        return Error{QStringLiteral("A sheet holds at most %1 rows, not %2")
                         .arg(kMaxSheetDataRows)
                         .arg(rowCount)};
    if (!device.isOpen() || !device.isWritable())
        return Error{QStringLiteral("The file is not open for writing")};

    if (progress)
        progress->setMaximum(rowCount);

    BiffWriter writer(device);
    std::optional<Error> firstError;
    auto keep = [&firstError](const Expected<void>& step) {
        if (!step && !firstError)
            firstError = step.error();
        return step.ok();
    };

    bool going = keep(writer.WriteBofRecord(0));
    for (int c = 0; going && c < kSheetCellCount; ++c)
        going = keep(writer.WriteLabelCell(quint16(c), 0, toCp949(source.columnCaption(c + 1))));

    // One set of buffers for all rows: no allocation per row once they have grown.
    std::array<QString, kSheetCellCount> texts;
    RowCells rowCells;
    std::optional<LogTableRows> logRows;
    if (const auto* log = dynamic_cast<const LogTableSheetSource*>(&source))
        logRows.emplace(log->table());
    for (int i = 0; going && i < rowCount; ++i) {
        const auto sheetRow = quint16(i + 1);
        Expected<void> written;
        if (logRows && logRows->write(firstRow + i, sheetRow, writer, written)) {
            going = keep(written);
        } else {
            source.rowTexts(firstRow + i, texts);
            rowCells.encode(texts);

            going = keep(writer.WriteLabelCell(0, sheetRow, rowCells.cell(0)));
            for (int c = 1; going && c < kSheetCellCount; ++c) {
                const Expected<double> value = rowCells.number(c);
                if (!value) {
                    keep(value.error());
                    going = false;
                } else {
                    going = keep(writer.WriteNumberCell(quint16(c), sheetRow, *value));
                }
            }
        }
        if (going && progress)
            progress->setPosition(progress->position() + 1);
    }

    // The sheet is ended whatever happened above; whether the file counts is
    // the caller's decision, taken when it closes or discards the device.
    keep(writer.WriteEofRecord());
    keep(writer.flush());
    if (progress)
        progress->setPosition(0);
    if (firstError)
        return *firstError;
    return {};
}

namespace {

QString nativeName(const QString& name)
{
    return QDir::toNativeSeparators(name);
}

// Parts after the last one written, left by an earlier, longer export to the
// same name, would read as this export's continuation.
void removeStaleParts(const QString& fileName, int partsWritten)
{
    for (int part = partsWritten + 1;; ++part) {
        const QString stale = exportPartName(fileName, part);
        if (!QFileInfo::exists(stale) || !QFile::remove(stale))
            break;
    }
}

// Hands a finished part to the disk at once, so that it is written while
// the next part is made; commit() then waits only for what is left.
void startWriteBack(QFileDevice& file)
{
#ifdef Q_OS_LINUX
    if (file.handle() >= 0)
        ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file);
#endif
}

} // namespace

Expected<QStringList> exportLogFile(const QString& fileName, const SheetSource& source,
                                    ProgressSink* progress, int rowsPerFile)
{
    rowsPerFile = qBound(1, rowsPerFile, kMaxSheetDataRows);
    const int total = source.rowCount();
    const int parts = qMax(1, (total + rowsPerFile - 1) / rowsPerFile);
    // Every part is written beside its final name and renamed into place
    // only once all are whole: a failure or an interruption leaves no file
    // cut short and any former file of that name as it was.
    std::vector<std::unique_ptr<QSaveFile>> files;
    QStringList names;
    for (int part = 0; part < parts; ++part) {
        const QString name = exportPartName(fileName, part + 1);
        auto file = std::make_unique<QSaveFile>(name);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return Error{
                QStringLiteral("cannot create %1: %2").arg(nativeName(name), file->errorString()),
                file->errorString()};
        const int first = part * rowsPerFile;
        const Expected<void> result =
            writeSheet(*file, source, first, qMin(rowsPerFile, total - first), progress);
        if (!result)
            return Error{
                QStringLiteral("cannot write %1: %2").arg(nativeName(name), result.error().message),
                result.error().message};
        startWriteBack(*file);
        names.append(name);
        files.push_back(std::move(file));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        // commit() syncs the file to disk before the rename: a file that
        // reaches its name is whole.
        if (!files[i]->commit())
            return Error{QStringLiteral("cannot write %1: %2")
                             .arg(nativeName(names[qsizetype(i)]), files[i]->errorString()),
                         files[i]->errorString()};
    }
    removeStaleParts(fileName, parts);
    return names;
}

} // namespace zel
