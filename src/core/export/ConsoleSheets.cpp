#include "ConsoleSheets.h"

#include "core/log/LogTable.h"
#include "core/xls/BiffWriter.h"
#include "core/xls/SheetWriter.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <array>

namespace zel {

namespace {

class TitleOnlySource final : public SheetSource
{
public:
    int rowCount() const override { return 0; }
    QString columnCaption(int column) const override { return logColumnCaptions().value(column); }
    void rowTexts(int, std::array<QString, kSheetCellCount>&) const override {}
};

// How the console's sheets begin: the opening record and the title row, as
// written now and without the code page record that earlier versions did
// not write after the opening record.
const std::array<QByteArray, 2>& consoleSheetHeads()
{
    static const std::array<QByteArray, 2> heads = [] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        writeSheet(buffer, TitleOnlySource(), 0, 0, nullptr);
        const qsizetype headBytes = buffer.size();
        BiffWriter codePage(buffer);
        codePage.WriteCodePageRecord(kSheetCodePage);
        codePage.flush();
        const QByteArray written = buffer.data();
        QByteArray head = written.first(headBytes);
        const QByteArray codePageRecord = written.sliced(headBytes);
        head.chop(4); // the closing record
        const qsizetype bofBytes = 4 + qFromLittleEndian<quint16>(head.constData() + 2);
        Q_ASSERT(head.sliced(bofBytes).startsWith(codePageRecord));
        QByteArray earlier = head;
        earlier.remove(bofBytes, codePageRecord.size());
        return std::array<QByteArray, 2>{head, earlier};
    }();
    return heads;
}

bool beginsAsConsoleSheet(QFile& file)
{
    const auto& heads = consoleSheetHeads();
    const QByteArray start = file.read(qMax(heads[0].size(), heads[1].size()));
    return start.startsWith(heads[0]) || start.startsWith(heads[1]);
}

quint16 at16(const QByteArray& bytes, qsizetype offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

} // namespace

bool isConsoleSheet(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && beginsAsConsoleSheet(file);
}

int consoleSheetRows(const QString& path)
{
    // A data row ends with its last column: a number (18 bytes) or, for a
    // readout without a reading, an empty text (12 bytes); the closing
    // record (4 bytes) follows. The title row's last column is a text that
    // is not empty, so a sheet without data rows matches neither.
    constexpr qsizetype kTail = 18 + 4;
    constexpr quint16 kLastColumn = kSheetCellCount - 1;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !beginsAsConsoleSheet(file) || file.size() < kTail ||
        !file.seek(file.size() - kTail))
        return -1;
    const QByteArray tail = file.read(kTail);
    if (tail.size() != kTail || at16(tail, 18) != 0x000A || at16(tail, 20) != 0)
        return -1;
    if (at16(tail, 0) == 0x0203 && at16(tail, 2) == 14 && at16(tail, 6) == kLastColumn)
        return at16(tail, 4);
    if (at16(tail, 6) == 0x0204 && at16(tail, 8) == 8 && at16(tail, 12) == kLastColumn &&
        at16(tail, 16) == 0)
        return at16(tail, 10);
    return -1;
}

} // namespace zel
