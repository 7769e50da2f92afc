#pragma once

#include "Expected.h"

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

// Appends spreadsheet records to a device. Records are gathered in memory
// and handed to the device a chunk at a time: a log of days is millions of
// small records and one device call each would dominate the export.
// The first refused write is kept; later records are dropped, except that
// the buffer is emptied so a closing record can still be attempted.
class BiffWriter
{
public:
    static constexpr qsizetype kDefaultChunkBytes = 64 * 1024;

    explicit BiffWriter(QIODevice& device, qsizetype chunkBytes = kDefaultChunkBytes);
    ~BiffWriter();
    BiffWriter(const BiffWriter&) = delete;
    BiffWriter& operator=(const BiffWriter&) = delete;

    Expected<void> WriteBofRecord(quint16 build);
    Expected<void> WriteEofRecord();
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

// Splits one converted row text at its line feeds into the cells: each piece
// ending in LF fills the next cell, CRs are dropped, a piece without LF after
// it is dropped, pieces beyond the last cell are dropped, unfilled cells are empty.
void SplitLines(const QByteArray& text, std::array<QByteArray, kSheetCellCount>& cells);

// What a sheet is written from: a view of list columns 0..8, column 0 being
// the sequence number that the sheet leaves out.
class SheetSource
{
public:
    virtual ~SheetSource() = default;
    virtual int rowCount() const = 0;
    virtual QString columnCaption(int column) const = 0;
    // The row's sub-texts, list columns 1..8.
    virtual void rowTexts(int row, std::array<QString, kSheetCellCount>& texts) const = 0;
};

// The operator's progress bar, or anything that stands in for it.
class ProgressSink
{
public:
    virtual ~ProgressSink() = default;
    virtual void setMaximum(int maximum) = 0;
    virtual int position() const = 0;
    virtual void setPosition(int position) = 0;
};

// A furnace's data view as a sheet source.
class LogTableSheetSource final : public SheetSource
{
public:
    explicit LogTableSheetSource(const LogTable& table) : m_table(table) {}

    int rowCount() const override;
    QString columnCaption(int column) const override;
    void rowTexts(int row, std::array<QString, kSheetCellCount>& texts) const override;

    // writeSheet() reads the table's pooled texts and time stamps directly.
    const LogTable& table() const { return m_table; }

private:
    const LogTable& m_table;
};

// Writes rows firstRow .. firstRow+rowCount-1 of the source as one sheet to an
// open device: the title row, then one sheet row per source row. The device is
// closed on return. After a refused write or a cell that is not a number the
// rows stop there, the sheet is still ended and the error is returned.
// A range outside the source or beyond kMaxSheetDataRows is refused before
// anything is written.
Expected<void> writeSheet(QIODevice& device, const SheetSource& source, int firstRow, int rowCount,
                          ProgressSink* progress);

// Exports the whole source to `fileName`, replacing any such file. A source of
// more rows than one sheet holds continues in further files named by
// exportPartName(); every file starts with the title row. Returns the files
// written, in order.
Expected<QStringList> exportLogFile(const QString& fileName, const SheetSource& source,
                                    ProgressSink* progress, int rowsPerFile = kMaxSheetDataRows);

} // namespace zel
