/*
 * Converts a row's texts to cell bytes and parses cells as numbers. encode() sets the row that
 * number() then reads, and both work on the same per-column store, so a repeated text is neither
 * converted nor parsed again.
 */
#include "SheetCells.h"

#include "core/sampling/NumberParsing.h"
#include "core/xls/Cp949Codec.h"

namespace zel {

bool hasLineBreak(QByteArrayView bytes)
{
    return bytes.contains('\n') || bytes.contains('\r');
}

Expected<double> parseCell(QByteArrayView cell, std::u16string& wide)
{
    wide.resize(size_t(cell.size()));
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const auto b = static_cast<unsigned char>(cell[i]);
        if (b >= 0x80)
            return Error{notAFloatMessage(fromCp949(cell))};
        wide[size_t(i)] = char16_t(b);
    }
    return parseFloatText(QStringView(wide.data(), qsizetype(wide.size())));
}

void RowCells::encode(const std::array<QString, kSheetCellCount>& texts)
{
    bool plain = true;
    for (size_t i = 0; i < texts.size(); ++i) {
        Column& column = m_columns[i];
        const QString& text = texts[i];
        // A shared buffer of equal size settles equality without comparing characters.
        const bool same = column.valid && text.size() == column.text.size() &&
                          (text.constData() == column.text.constData() || text == column.text);
        if (!same) {
            column.valid = true;
            column.text = text;
            column.bytes.truncate(0);
            appendCp949(text, column.bytes);
            column.plain = !hasLineBreak(column.bytes);
            column.value.reset();
        }
        plain = plain && column.plain;
    }
    m_plain = plain;
    if (plain)
        return;
    // A line feed inside a text shifts the cells after it: "a\nb" in column 0 fills cells 0 and 1,
    // and the last column's text falls off the end.
    m_joined.truncate(0);
    for (const Column& column : m_columns) {
        m_joined.append(column.bytes);
        m_joined.append("\r\n", 2);
    }
    SplitLines(m_joined, m_cells);
}

Expected<double> RowCells::number(int c)
{
    Column& column = m_columns[size_t(c)];
    // In a split row, cell c may hold another column's text, so the stored value is neither used
    // nor replaced.
    if (m_plain && column.value)
        return *column.value;
    const Expected<double> value = parseCell(cell(c), m_wide);
    if (m_plain)
        column.value = value;
    return value;
}

} // namespace zel
