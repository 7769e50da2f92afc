#pragma once

#include "core/xls/BiffWriter.h"

#include <QString>
#include <QStringList>

#include <array>

class QIODevice;

namespace zel {

class LogTable;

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
// open device: the title row, then one sheet row per source row. The device
// stays open: the caller keeps or discards what was written. After a refused
// write or a cell that is not a number the rows stop there, the sheet is
// still ended and the error is returned with the device's own reason.
// A range outside the source or beyond kMaxSheetDataRows is refused before
// anything is written.
Expected<void> writeSheet(QIODevice& device, const SheetSource& source, int firstRow, int rowCount,
                          ProgressSink* progress);

} // namespace zel
