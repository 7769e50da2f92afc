#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>

class QIODevice;

namespace zel {

class LogTable;

// The sheet's 16-bit row field holds the title row 0 and data rows 1..65535.
inline constexpr int kMaxSheetDataRows = 65535;
inline constexpr int kSheetCellCount = 8;
// The code page of every text the sheet holds: readers on a system with
// another code page read the Korean texts right only when the file says so.
inline constexpr quint16 kSheetCodePage = 949;

// Appends spreadsheet records to a device. Records are gathered in memory
// and handed to the device a chunk at a time: a log of days is millions of
// small records and one device call each would dominate the export. A chunk
// holds some 26,000 rows, over seven hours at one a second, so a file
// usually goes in one call: written in 64 KiB calls, the same file took half
// as long again to sync to disk and to be replaced later.
// The first refused write is kept; later records are dropped, except that
// the buffer is emptied so a closing record can still be attempted.
class BiffWriter
{
public:
    static constexpr qsizetype kDefaultChunkBytes = 4 * 1024 * 1024;

    explicit BiffWriter(QIODevice& device, qsizetype chunkBytes = kDefaultChunkBytes);
    ~BiffWriter();
    BiffWriter(const BiffWriter&) = delete;
    BiffWriter& operator=(const BiffWriter&) = delete;

    Expected<void> WriteBofRecord(quint16 build);
    Expected<void> WriteEofRecord();
    Expected<void> WriteCodePageRecord(quint16 codePage);
    Expected<void> WriteLabelCell(quint16 column, quint16 row, const QByteArray& text);
    Expected<void> WriteNumberCell(quint16 column, quint16 row, double value);
    // A label in column 0 and numbers in the columns after it: the records,
    // the hand-overs to the device and the stop at the first failure are
    // those of WriteLabelCell and WriteNumberCell called in turn.
    Expected<void> WriteRowCells(quint16 row, QByteArrayView label,
                                 const std::array<double, kSheetCellCount - 1>& numbers);

    // Hands the gathered records to the device.
    Expected<void> flush();

private:
    Expected<void> writeLabel(quint16 column, quint16 row, QByteArrayView text);
    Expected<void> reserve(qsizetype bytes);
    Expected<void> failure() const;

    QIODevice& m_device;
    qsizetype m_chunkBytes;
    QByteArray m_buffer;
    qsizetype m_used = 0;
    QString m_error;
};

// The operating system's reason for a refused write, never a placeholder.
QString deviceFailureReason(const QIODevice& device, qint64 taken, qint64 offered);

// Splits one converted row text at its line feeds into the cells: each piece
// ending in LF fills the next cell, CRs are dropped, a piece without LF after
// it is dropped, pieces beyond the last cell are dropped, unfilled cells are empty.
void SplitLines(const QByteArray& text, std::array<QByteArray, kSheetCellCount>& cells);

} // namespace zel
