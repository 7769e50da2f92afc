#pragma once

#include "core/Expected.h"
#include "core/xls/BiffWriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>
#include <string>

// What the sheet writer's two ways share to turn texts into cells.
namespace zel {

bool hasLineBreak(QByteArrayView bytes);

// A cell read as a number. Bytes from 0x80 on are never part of one, but the
// message should quote the cell as written.
Expected<double> parseCell(QByteArrayView cell, std::u16string& wide);

// Turns a row's sub-texts into its cells. The row text is the sub-texts,
// each followed by CR LF, in code page 949, split at its line feeds. The code
// page keeps no state between characters, so each sub-text converts on its
// own to the same bytes; while none holds a CR or LF, sub-text i is cell i
// and the split changes nothing. Logged rows mostly repeat the previous row's
// readouts, so each column keeps its last text, bytes and value.
class RowCells
{
public:
    void encode(const std::array<QString, kSheetCellCount>& texts);

    // The cells are read in place: no copy per row, not even a shared one.
    const QByteArray& cell(int c) const
    {
        return m_plain ? m_columns[size_t(c)].bytes : m_cells[size_t(c)];
    }

    Expected<double> number(int c);

private:
    struct Column
    {
        bool valid = false;
        bool plain = true;
        QString text;
        QByteArray bytes;
        std::optional<Expected<double>> value;
    };
    std::array<Column, kSheetCellCount> m_columns;
    bool m_plain = true;
    QByteArray m_joined;
    std::array<QByteArray, kSheetCellCount> m_cells;
    std::u16string m_wide;
};

} // namespace zel
