#pragma once

#include "core/Expected.h"
#include "core/log/LogTable.h"
#include "core/time/DateTimeText.h"
#include "core/xls/BiffWriter.h"
#include "core/xls/SheetWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel {

// A log table's rows written from what it keeps: each pooled text is
// converted and read as a number once per sheet, the date/time text is made
// in code-page bytes, the records go straight into the writer's buffer.
// A row the generic way would treat otherwise - a line break in a text, a
// text that is not a number, a date/time text the formatter makes the plain
// way - is left to it, so both ways give the same bytes.
class LogTableRows final : public SheetRowWriter
{
public:
    explicit LogTableRows(const LogTable& table);

    bool write(int row, quint16 sheetRow, BiffWriter& writer, Expected<void>& result) override;

private:
    struct Pooled
    {
        bool known = false;
        bool usable = false;
        double value = 0;
    };

    const Pooled& pooled(std::uint32_t id);

    const LogTable& m_table;
    std::optional<EncodedDateTimeFormatter> m_dates;
    std::vector<Pooled> m_pooled;
    std::u16string m_wide;
    bool m_haveNumbers = false;
    LogTable::TextIds m_ids{};
    std::array<double, kSheetCellCount - 1> m_numbers{};
};

} // namespace zel
