/*
 * Holds one furnace's logged rows in fixed blocks, with texts replaced by ids into a pool and UTC
 * offsets kept per run of rows. append() fills all three, and the text methods put a row's display
 * form together again on request. Block count, row count and offset runs must change together,
 * because lookups index them without checks.
 */
#include "LogTable.h"

#include <algorithm>

namespace zel {

const QStringList& logColumnCaptions()
{
    static const QStringList captions = {
        QStringLiteral("순번"),         QStringLiteral("날 짜  /  시 간"),
        QStringLiteral("진 공 도"),     QStringLiteral("터보스피드(rpm)"),
        QStringLiteral("가스량(sccm)"), QStringLiteral("TC1"),
        QStringLiteral("TC2"),          QStringLiteral("TC3"),
        QStringLiteral("TC4"),
    };
    return captions;
}

LogTable::LogTable(const DateTimeTextFormatter* formatter) : m_formatter(formatter)
{
    m_pool.append(QString());
    m_poolIndex.insert(QString(), 0);
}

std::uint32_t LogTable::intern(const QString& text)
{
    const auto it = m_poolIndex.constFind(text);
    if (it != m_poolIndex.constEnd())
        return *it;
    // The id is the text's place in m_pool, so entries may only be added at the end; the empty
    // text always has id 0.
    const auto id = std::uint32_t(m_pool.size());
    m_pool.append(text);
    m_poolIndex.insert(text, id);
    return id;
}

void LogTable::append(int number, WallTime loggedAt,
                      const std::array<QString, kSubTextCount - 1>& texts)
{
    if (m_offsetRuns.empty() || m_offsetRuns.back().second != loggedAt.utcOffsetSecs)
        m_offsetRuns.emplace_back(m_rowCount, loggedAt.utcOffsetSecs);
    Row row{loggedAt.value, number, {}};
    for (size_t i = 0; i < texts.size(); ++i)
        row.textIds[i] = intern(texts[i]);
    const size_t block = size_t(m_rowCount) >> kRowsPerBlockShift;
    if (block == m_blocks.size())
        m_blocks.push_back(std::make_unique_for_overwrite<Row[]>(kRowsPerBlock));
    m_blocks[block][m_rowCount & (kRowsPerBlock - 1)] = row;
    ++m_rowCount;
}

void LogTable::removeLast()
{
    if (m_rowCount == 0)
        return;
    --m_rowCount;
    m_savedRowCount = qMin(m_savedRowCount, m_rowCount);
    // Going from 16385 rows to 16384 empties the second block. It must go, since append()
    // allocates only when the block index equals the number of blocks.
    if ((m_rowCount & (kRowsPerBlock - 1)) == 0)
        m_blocks.pop_back();
    if (m_offsetRuns.back().first == m_rowCount)
        m_offsetRuns.pop_back();
}

void LogTable::clear()
{
    // Release the storage: a cleared log of a million rows must not keep its memory.
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_rowCount = 0;
    m_savedRowCount = 0;
    // The pool stays, so ids handed out earlier still name the same texts.
    m_offsetRuns.clear();
}

WallTime LogTable::loggedAt(int row) const
{
    // The last run that starts at or before the row; nearly always the only one.
    auto run =
        std::upper_bound(m_offsetRuns.begin(), m_offsetRuns.end(), row,
                         [](int r, const std::pair<int, int>& run) { return r < run.first; });
    return {rowAt(row).loggedAt, std::prev(run)->second};
}

QString LogTable::caption(int row) const
{
    return QString::number(rowAt(row).number);
}

QString LogTable::subText(int row, int index) const
{
    const Row& r = rowAt(row);
    if (index == 0)
        return m_formatter->format(loggedAt(row));
    return m_pool[r.textIds[index - 1]];
}

QString LogTable::text(int row, int column) const
{
    return column == 0 ? caption(row) : subText(row, column - 1);
}

} // namespace zel
