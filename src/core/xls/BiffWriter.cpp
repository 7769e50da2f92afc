#include "BiffWriter.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace zel {

namespace {

constexpr quint16 kBofId = 0x0809;
constexpr quint16 kEofId = 0x000A;
constexpr quint16 kCodePageId = 0x0042;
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

char* putLabelRecord(char* p, quint16 column, quint16 row, QByteArrayView text)
{
    const auto n = quint16(text.size());
    p = put16(p, kLabelId);
    p = put16(p, quint16(8 + n));
    p = put16(p, row);
    p = put16(p, column);
    p = put16(p, 0);
    p = put16(p, n);
    if (n > 0)
        std::memcpy(p, text.data(), n);
    return p + n;
}

char* putNumberRecord(char* p, quint16 column, quint16 row, double value)
{
    p = put16(p, kNumberId);
    p = put16(p, 14);
    p = put16(p, row);
    p = put16(p, column);
    p = put16(p, 0);
    return put64(p, value);
}

} // namespace

QString deviceFailureReason(const QIODevice& device, qint64 taken, qint64 offered)
{
    const QString reason = device.errorString();
    // Qt's placeholder says nothing; the counts at least show what happened.
    if (reason.isEmpty() || reason == QLatin1String("Unknown error"))
        return QStringLiteral("the device took %1 of %2 bytes").arg(taken).arg(offered);
    return reason;
}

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
    // A filling disk takes part of a write without an error; only the next
    // call fails and says why. So the rest is offered again until the device
    // takes it all or refuses with its reason.
    const char* data = m_buffer.constData();
    qint64 left = m_used;
    while (left > 0) {
        const qint64 written = m_device.write(data, left);
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    // Whatever the device refused is gone: keeping it would only repeat the
    // failure on every later record.
    const qint64 wanted = m_used;
    m_used = 0;
    if (left > 0)
        return Error{deviceFailureReason(m_device, wanted - left, wanted)};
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

Expected<void> BiffWriter::WriteCodePageRecord(quint16 codePage)
{
    Expected<void> result = reserve(6);
    char* p = m_buffer.data() + m_used;
    p = put16(p, kCodePageId);
    p = put16(p, 2);
    put16(p, codePage);
    m_used += 6;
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
    return writeLabel(column, row, text);
}

Expected<void> BiffWriter::writeLabel(quint16 column, quint16 row, QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n > kMaxLabelTextBytes)
        return Error{QStringLiteral("A text of %1 bytes does not fit in a cell").arg(n)};
    Expected<void> result = reserve(kLabelHeaderBytes + n);
    putLabelRecord(m_buffer.data() + m_used, column, row, text);
    m_used += kLabelHeaderBytes + n;
    return result;
}

Expected<void> BiffWriter::WriteNumberCell(quint16 column, quint16 row, double value)
{
    Expected<void> result = reserve(kNumberBytes);
    putNumberRecord(m_buffer.data() + m_used, column, row, value);
    m_used += kNumberBytes;
    return result;
}

Expected<void> BiffWriter::WriteRowCells(quint16 row, QByteArrayView label,
                                         const std::array<double, kSheetCellCount - 1>& numbers)
{
    const qsizetype rowBytes =
        kLabelHeaderBytes + label.size() + qsizetype(numbers.size()) * kNumberBytes;
    if (label.size() > kMaxLabelTextBytes || m_used + rowBytes > m_buffer.size()) {
        // A chunk ends within the row, or the label is refused: cell by cell.
        Expected<void> result = writeLabel(0, row, label);
        for (size_t c = 0; result.ok() && c < numbers.size(); ++c)
            result = WriteNumberCell(quint16(c + 1), row, numbers[c]);
        return result;
    }
    char* p = putLabelRecord(m_buffer.data() + m_used, 0, row, label);
    for (size_t c = 0; c < numbers.size(); ++c)
        p = putNumberRecord(p, quint16(c + 1), row, numbers[c]);
    m_used += rowBytes;
    return {};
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

} // namespace zel
