#pragma once

#include "core/xls/BiffWriter.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class QIODevice;

namespace zel {

class LogTable;

// A way for a source to write its rows as records straight from what it
// keeps, without making their texts first: a long log's export is mostly
// text making otherwise.
//
// The one rule of every such writer: a row it writes comes out byte for byte
// as the generic way (rowTexts(), then each cell's encoding) writes it. A row
// it cannot write so - any row at all - it leaves to the generic way by
// returning false, having written nothing. Tests compare both ways.
class SheetRowWriter
{
public:
    virtual ~SheetRowWriter() = default;
    // Writes source row `row` as sheet row `sheetRow`, its outcome in `result`.
    virtual bool write(int row, quint16 sheetRow, BiffWriter& writer, Expected<void>& result) = 0;
};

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
    // The source's own writer for one sheet, if it has one.
    virtual std::unique_ptr<SheetRowWriter> rowWriter() const { return nullptr; }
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

// A furnace's data view as a sheet source. Its rows are written from the
// table's pooled texts and time stamps (LogTableRows), or, with
// Rows::ThroughTexts, the generic way only, as tests compare.
class LogTableSheetSource final : public SheetSource
{
public:
    enum class Rows
    {
        Direct,
        ThroughTexts
    };

    explicit LogTableSheetSource(const LogTable& table, Rows rows = Rows::Direct)
        : m_table(table), m_rows(rows)
    {}

    int rowCount() const override;
    QString columnCaption(int column) const override;
    void rowTexts(int row, std::array<QString, kSheetCellCount>& texts) const override;
    std::unique_ptr<SheetRowWriter> rowWriter() const override;

private:
    const LogTable& m_table;
    Rows m_rows;
};

// Writes rows firstRow .. firstRow+rowCount-1 of the source as one sheet to an
// open device: the title row, then one sheet row per source row. The device
// stays open: the caller keeps or discards what was written. After a refused
// write or a cell that is not a number the rows stop there, the sheet is
// still ended and the error is returned with the device's own reason.
// A range outside the source or beyond kMaxSheetDataRows is refused before
// anything is written.
Expected<void> writeSheet(QIODevice& device, const SheetSource& source, int firstRow, int rowCount,
                          ProgressSink* progress);

} // namespace zel
