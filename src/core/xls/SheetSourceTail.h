#pragma once

#include "core/xls/SheetWriter.h"

#include <memory>

namespace zel {

// A source's rows from `first` on, as a source of their own: a save of the
// rows no file holds yet writes only those, through the source's own row
// writer where it has one.
class SheetSourceTail final : public SheetSource
{
public:
    SheetSourceTail(const SheetSource& all, int first) : m_all(all), m_first(first) {}

    int rowCount() const override { return qMax(0, m_all.rowCount() - m_first); }
    QString columnCaption(int column) const override { return m_all.columnCaption(column); }
    void rowTexts(int row, std::array<QString, kSheetCellCount>& texts) const override
    {
        m_all.rowTexts(m_first + row, texts);
    }
    std::unique_ptr<SheetRowWriter> rowWriter() const override
    {
        std::unique_ptr<SheetRowWriter> rows = m_all.rowWriter();
        if (!rows)
            return nullptr;
        return std::make_unique<Shifted>(std::move(rows), m_first);
    }

private:
    class Shifted final : public SheetRowWriter
    {
    public:
        Shifted(std::unique_ptr<SheetRowWriter> rows, int first)
            : m_rows(std::move(rows)), m_first(first)
        {}
        bool write(int row, quint16 sheetRow, BiffWriter& writer, Expected<void>& result) override
        {
            return m_rows->write(m_first + row, sheetRow, writer, result);
        }

    private:
        std::unique_ptr<SheetRowWriter> m_rows;
        int m_first;
    };

    const SheetSource& m_all;
    int m_first;
};

} // namespace zel
