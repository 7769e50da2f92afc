#include "BiffWriter.h"

#include "Cp949Codec.h"
#include "ExportNames.h"
#include "LogTable.h"
#include "TextNumbers.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <cstring>
#include <optional>
#include <string>

namespace zel {

namespace {

constexpr quint16 kBofId = 0x0809;
constexpr quint16 kEofId = 0x000A;
constexpr quint16 kLabelId = 0x0204;
constexpr quint16 kNumberId = 0x0203;
constexpr quint16 kWorksheetSubstream = 0x0010;
constexpr qsizetype kLabelHeaderBytes = 12;
constexpr qsizetype kNumberBytes = 18;
// The length field is 16 bits and counts the 8 bytes before the text too.
constexpr qsizetype kMaxLabelTextBytes = 0xFFFF - 8;

char* put16(char* p, quint16 v)
{
    qToLittleEndian(v, p);
    return p + 2;
}

char* put64(char* p, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    qToLittleEndian(bits, p);
    return p + 8;
}

} // namespace

BiffWriter::BiffWriter(QIODevice& device, qsizetype chunkBytes)
    : m_device(device), m_chunkBytes(qMax<qsizetype>(chunkBytes, kNumberBytes))
{
    m_buffer.resize(m_chunkBytes);
}

// Records still gathered are not written here: a destructor cannot report a
// failure, so whoever writes decides with flush().
BiffWriter::~BiffWriter() = default;

Expected<void> BiffWriter::flush()
{
    if (m_used == 0)
        return {};
    const qint64 wanted = m_used;
    const qint64 written = m_device.write(m_buffer.constData(), wanted);
    // Whatever the device refused is gone: keeping it would only repeat the
    // failure on every later record.
    m_used = 0;
    if (written != wanted)
        return Error{m_device.errorString()};
    return {};
}

Expected<void> BiffWriter::reserve(qsizetype bytes)
{
    Expected<void> result;
    if (m_used + bytes > m_buffer.size()) {
        result = flush();
        if (bytes > m_buffer.size())
            m_buffer.resize(bytes);
    }
    return result;
}

Expected<void> BiffWriter::WriteBofRecord(quint16 build)
{
    Expected<void> result = reserve(12);
    char* p = m_buffer.data() + m_used;
    p = put16(p, kBofId);
    p = put16(p, 8);
    p = put16(p, 0x0000);
    p = put16(p, kWorksheetSubstream);
    p = put16(p, build);
    put16(p, 0);
    m_used += 12;
    return result;
}

Expected<void> BiffWriter::WriteEofRecord()
{
    Expected<void> result = reserve(4);
    char* p = m_buffer.data() + m_used;
    p = put16(p, kEofId);
    put16(p, 0);
    m_used += 4;
    return result;
}

Expected<void> BiffWriter::WriteLabelCell(quint16 column, quint16 row, const QByteArray& text)
{
    const qsizetype n = text.size();
    if (n > kMaxLabelTextBytes)
        return Error{QStringLiteral("A text of %1 bytes does not fit in a cell").arg(n)};
    Expected<void> result = reserve(kLabelHeaderBytes + n);
    char* p = m_buffer.data() + m_used;
    p = put16(p, kLabelId);
    p = put16(p, quint16(8 + n));
    p = put16(p, row);
    p = put16(p, column);
    p = put16(p, 0);
    p = put16(p, quint16(n));
    if (n > 0)
        std::memcpy(p, text.constData(), size_t(n));
    m_used += kLabelHeaderBytes + n;
    return result;
}

Expected<void> BiffWriter::WriteNumberCell(quint16 column, quint16 row, double value)
{
    Expected<void> result = reserve(kNumberBytes);
    char* p = m_buffer.data() + m_used;
    p = put16(p, kNumberId);
    p = put16(p, 14);
    p = put16(p, row);
    p = put16(p, column);
    p = put16(p, 0);
    put64(p, value);
    m_used += kNumberBytes;
    return result;
}

void SplitLines(const QByteArray& text, std::array<QByteArray, kSheetCellCount>& cells)
{
    // Cells are emptied, not released, so a caller's reused array keeps its capacity.
    for (QByteArray& cell : cells)
        cell.truncate(0);
    const char* p = text.constData();
    const char* const end = p + text.size();
    size_t slot = 0;
    while (p < end && slot < cells.size()) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf)
            break; // no line feed after it: the piece is dropped
        QByteArray& cell = cells[slot];
        while (p < lf) {
            const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(lf - p)));
            const char* stop = cr ? cr : lf;
            cell.append(p, stop - p);
            p = cr ? cr + 1 : lf;
        }
        p = lf + 1;
        ++slot;
    }
}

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
                column.plain = !column.bytes.contains('\n') && !column.bytes.contains('\r');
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
        const Expected<double> value = parse(cell(c));
        if (m_plain)
            column.value = value;
        return value;
    }

private:
    Expected<double> parse(const QByteArray& cell)
    {
        m_wide.resize(size_t(cell.size()));
        for (qsizetype i = 0; i < cell.size(); ++i) {
            const auto b = static_cast<unsigned char>(cell[i]);
            if (b >= 0x80) // never a number, but the message should quote it as written
                return Error{notAFloatMessage(fromCp949(cell))};
            m_wide[size_t(i)] = char16_t(b);
        }
        return parseFloatText(QStringView(m_wide.data(), qsizetype(m_wide.size())));
    }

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
    for (int i = 0; going && i < rowCount; ++i) {
        const auto sheetRow = quint16(i + 1);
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
        if (going && progress)
            progress->setPosition(progress->position() + 1);
    }

    // The sheet is ended and the device closed whatever happened above.
    keep(writer.WriteEofRecord());
    keep(writer.flush());
    if (progress)
        progress->setPosition(0);
    device.close();
    if (firstError)
        return *firstError;
    return {};
}

Expected<QStringList> exportLogFile(const QString& fileName, const SheetSource& source,
                                    ProgressSink* progress, int rowsPerFile)
{
    rowsPerFile = qBound(1, rowsPerFile, kMaxSheetDataRows);
    const int total = source.rowCount();
    const int parts = qMax(1, (total + rowsPerFile - 1) / rowsPerFile);
    QStringList written;
    for (int part = 0; part < parts; ++part) {
        const QString name = exportPartName(fileName, part + 1);
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return Error{QStringLiteral("Cannot create %1: %2")
                             .arg(QDir::toNativeSeparators(name), file.errorString())};
        const int first = part * rowsPerFile;
        const Expected<void> result =
            writeSheet(file, source, first, qMin(rowsPerFile, total - first), progress);
        written.append(name);
        if (!result)
            return Error{QStringLiteral("Writing %1 failed: %2")
                             .arg(QDir::toNativeSeparators(name), result.error().message)};
    }
    return written;
}

} // namespace zel
