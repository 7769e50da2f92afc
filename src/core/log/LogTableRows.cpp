/*
 * Writes log rows into a sheet from their pooled ids, parsing each distinct text once and reusing
 * the last row's numbers when its ids repeat. Returning false means nothing was written and the
 * caller must handle the row another way; a failed write is reported through `result` instead.
 */
#include "LogTableRows.h"

#include "core/xls/Cp949Codec.h"
#include "core/xls/SheetCells.h"

namespace zel {

LogTableRows::LogTableRows(const LogTable& table) : m_table(table)
{
    if (const DateTimeTextFormatter* formatter = table.formatter())
        m_dates.emplace(*formatter, &appendCp949);
}

bool LogTableRows::write(int row, quint16 sheetRow, BiffWriter& writer, Expected<void>& result)
{
    if (!m_dates)
        return false;
    // Logged rows mostly repeat the previous row's readouts.
    const LogTable::TextIds& ids = m_table.textIds(row);
    if (!m_haveNumbers || ids != m_ids) {
        // Cleared first, so that a text that fails halfway does not leave a partly overwritten
        // m_numbers passing for the row in m_ids.
        m_haveNumbers = false;
        for (size_t i = 0; i < ids.size(); ++i) {
            const Pooled& text = pooled(ids[i]);
            if (!text.usable)
                return false;
            m_numbers[i] = text.value;
        }
        m_ids = ids;
        m_haveNumbers = true;
    }
    // The formatter gives no byte below 0x20, so never a line break.
    const std::optional<QByteArrayView> label = m_dates->bytes(m_table.loggedAt(row));
    if (!label)
        return false;
    result = writer.WriteRowCells(sheetRow, *label, m_numbers);
    return true;
}

const LogTableRows::Pooled& LogTableRows::pooled(std::uint32_t id)
{
    // Growing may move the entries, so a returned reference holds only until the next call.
    if (id >= m_pooled.size())
        m_pooled.resize(size_t(id) + 1);
    Pooled& text = m_pooled[id];
    if (!text.known) {
        text.known = true;
        const QByteArray bytes = toCp949(m_table.pooledText(id));
        if (!hasLineBreak(bytes)) {
            const Expected<double> value = parseCell(bytes, m_wide);
            text.usable = value.ok();
            if (value)
                text.value = *value;
        }
    }
    return text;
}

} // namespace zel
