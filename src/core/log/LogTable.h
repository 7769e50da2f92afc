#pragma once

#include "core/time/DateTimeText.h"
#include "core/time/DateTimeValue.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zel {

inline constexpr int kLogColumnCount = 9;
inline constexpr int kSubTextCount = 8;

// Captions of the data view's columns 0..8, the same on every furnace.
const QStringList& logColumnCaptions();

// One furnace's data view, kept compact because operators log for days:
// a row holds its time stamp, its number and ids into a pool of the few
// distinct texts; the texts are made only when a row is shown or written.
class LogTable
{
public:
    explicit LogTable(const DateTimeTextFormatter* formatter);

    int rowCount() const { return m_rowCount; }
    // Rows logged since the view was last written whole to a file. Emptying
    // the view discards its rows on purpose, so they are not unsaved.
    int unsavedRowCount() const { return m_rowCount - m_savedRowCount; }
    void markAllSaved() { m_savedRowCount = m_rowCount; }
    void append(int number, WallTime loggedAt, const std::array<QString, kSubTextCount - 1>& texts);
    void removeLast();
    void clear();

    QString caption(int row) const;            // column 0
    QString subText(int row, int index) const; // columns 1..8 as sub-texts 0..7
    QString text(int row, int column) const;   // column 0..8
    WallTime loggedAt(int row) const;

    // The pooled form of sub-texts 1..7, for writers that keep what they
    // derive from a text per id: equal texts share an id, and an id names the
    // same text for the table's life.
    using TextIds = std::array<std::uint32_t, kSubTextCount - 1>;
    const TextIds& textIds(int row) const { return rowAt(row).textIds; }
    const QString& pooledText(std::uint32_t id) const { return m_pool.at(qsizetype(id)); }
    const DateTimeTextFormatter* formatter() const { return m_formatter; }

    // Bytes a row keeps on the heap, for the memory figures of the benchmark.
    static constexpr size_t bytesPerRow();

private:
    struct Row
    {
        DateTimeValue loggedAt;
        std::int32_t number;
        TextIds textIds;
    };

    // Rows live in fixed blocks that are never moved: a growing log neither
    // copies what it holds nor leaves freed copies behind in the heap, and
    // its pages are touched only as rows are written.
    static constexpr int kRowsPerBlockShift = 14;
    static constexpr int kRowsPerBlock = 1 << kRowsPerBlockShift;

    const Row& rowAt(int row) const
    {
        return m_blocks[size_t(row) >> kRowsPerBlockShift][row & (kRowsPerBlock - 1)];
    }
    std::uint32_t intern(const QString& text);

    const DateTimeTextFormatter* m_formatter;
    std::vector<std::unique_ptr<Row[]>> m_blocks;
    int m_rowCount = 0;
    int m_savedRowCount = 0;
    QStringList m_pool;
    QHash<QString, std::uint32_t> m_poolIndex;
    // The UTC offset changes twice a year at most: kept per run of rows
    // (first row, offset) rather than per row.
    std::vector<std::pair<int, int>> m_offsetRuns;
};

constexpr size_t LogTable::bytesPerRow()
{
    return sizeof(Row);
}

} // namespace zel
