#pragma once

#include "core/xls/SheetWriter.h"

namespace zel::test {

// The same rows, seen only through the SheetSource interface: the sheet is
// written the generic way, text by text, never by the log table's byte path.
class ThroughTexts final : public SheetSource
{
public:
    explicit ThroughTexts(const LogTable& table) : m_inner(table) {}
    int rowCount() const override { return m_inner.rowCount(); }
    QString columnCaption(int column) const override { return m_inner.columnCaption(column); }
    void rowTexts(int row, std::array<QString, kSheetCellCount>& texts) const override
    {
        m_inner.rowTexts(row, texts);
    }

private:
    LogTableSheetSource m_inner;
};

} // namespace zel::test
