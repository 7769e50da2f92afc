/*
 * Writes a range of a source's rows as one sheet: opening records, a caption row, the data rows,
 * then the end record. Each row goes through the source's own row writer if that accepts it,
 * otherwise through texts that RowCells turns into cells. Refused arguments return before the
 * device or the progress is touched; after that, the first failed step stops the rows and is what
 * the caller gets back.
 */
#include "SheetWriter.h"

#include "core/log/LogTable.h"
#include "core/log/LogTableRows.h"
#include "core/xls/Cp949Codec.h"
#include "core/xls/SheetCells.h"
#include "core/xls/SheetSteps.h"

#include <QIODevice>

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

std::unique_ptr<SheetRowWriter> LogTableSheetSource::rowWriter() const
{
    // Null sends writeSheet through rowTexts() for every row.
    if (m_rows == Rows::ThroughTexts)
        return nullptr;
    return std::make_unique<LogTableRows>(m_table);
}

Expected<void> writeSheet(QIODevice& device, const SheetSource& source, int firstRow, int rowCount,
                          ProgressSink* progress)
{
    // Subtracting keeps the test free of int overflow, which firstRow + rowCount could run into.
    // With 10 rows in the source, firstRow 8 and rowCount 3 give 8 > 7 and are refused.
    if (firstRow < 0 || rowCount < 0 || firstRow > source.rowCount() - rowCount)
        return Error{QStringLiteral("Rows %1 to %2 are not in the view")
                         .arg(firstRow)
                         .arg(qint64(firstRow) + rowCount - 1)};
    // This bound also keeps the quint16 cast of i + 1 below from wrapping back onto the caption
    // row.
    if (rowCount > kMaxSheetDataRows)
        return Error{QStringLiteral("A sheet holds at most %1 rows, not %2")
                         .arg(kMaxSheetDataRows)
                         .arg(rowCount)};
    if (!device.isOpen() || !device.isWritable())
        return Error{QStringLiteral("The file is not open for writing")};

    if (progress)
        progress->setMaximum(rowCount);

    BiffWriter writer(device);
    SheetSteps steps(writer);
    const auto keep = [&steps](const Expected<void>& step) { return steps.keep(step); };

    bool going = steps.begin();
    // Captions are asked for by numbers 1 to 8, while sheet columns and the slots of rowTexts()
    // count from 0.
    for (int c = 0; going && c < kSheetCellCount; ++c)
        going = keep(writer.WriteLabelCell(quint16(c), 0, toCp949(source.columnCaption(c + 1))));

    // One set of buffers for all rows: no allocation per row once they have grown.
    std::array<QString, kSheetCellCount> texts;
    // Lives outside the loop because it reuses the conversions of the row before.
    RowCells rowCells;
    const std::unique_ptr<SheetRowWriter> direct = source.rowWriter();
    for (int i = 0; going && i < rowCount; ++i) {
        const auto sheetRow = quint16(i + 1);
        Expected<void> written;
        // On false, `written` is ignored and the row is written from its texts, so a row writer
        // must decline before it has put out any cell.
        if (direct && direct->write(firstRow + i, sheetRow, writer, written)) {
            going = keep(written);
        } else {
            source.rowTexts(firstRow + i, texts);
            rowCells.encode(texts);

            going = keep(writer.WriteLabelCell(0, sheetRow, rowCells.cell(0)));
            for (int c = 1; going && c < kSheetCellCount; ++c) {
                // A readout without a reading is logged empty: a blank cell.
                if (rowCells.cell(c).isEmpty()) {
                    going = keep(writer.WriteLabelCell(quint16(c), sheetRow, rowCells.cell(c)));
                    continue;
                }
                const Expected<double> value = rowCells.number(c);
                if (!value) {
                    // A cell that does not parse ends the data rows: the cells already written
                    // stay in the sheet, and this error is the one steps.end() returns.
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
    const Expected<void> ended = steps.end();
    if (progress)
        progress->setPosition(0);
    return ended;
}

} // namespace zel
