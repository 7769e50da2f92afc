/*
 * Holds the log's rows compactly: append() swaps each readout text for its id in a pool of
 * distinct texts, and subText() looks the id up again. The date/time is kept as a value and made
 * into text on each read. Row and index arguments are used unchecked, so callers must stay in
 * range.
 */
#include "LogTable.h"

namespace zel {

const QStringList& logColumnCaptions()
{
    static const QStringList captions = {
        QStringLiteral("순번"),     QStringLiteral("날 짜  /  시 간"), QStringLiteral("진 공 도"),
        QStringLiteral("터보스피드(rpm)"), QStringLiteral("가스량(sccm)"),   QStringLiteral("TC1"),
        QStringLiteral("TC2"),      QStringLiteral("TC3"),           QStringLiteral("TC4"),
    };
    return captions;
}

LogTable::LogTable(const DateTimeTextFormatter* formatter) : m_formatter(formatter)
{
    // Id 0 is the empty text, so the zero-filled ids of a new Row name a valid entry.
    m_pool.append(QString());
    m_poolIndex.insert(QString(), 0);
}

std::uint32_t LogTable::intern(const QString& text)
{
    const auto it = m_poolIndex.constFind(text);
    if (it != m_poolIndex.constEnd())
        return *it;
    const auto id = std::uint32_t(m_pool.size());
    m_pool.append(text);
    m_poolIndex.insert(text, id);
    return id;
}

void LogTable::append(int number, DateTimeValue loggedAt,
                      const std::array<QString, kSubTextCount - 1>& texts)
{
    Row row{loggedAt, number, {}};
    for (size_t i = 0; i < texts.size(); ++i)
        row.textIds[i] = intern(texts[i]);
    m_rows.append(row);
}

void LogTable::removeLast()
{
    if (!m_rows.isEmpty())
        m_rows.removeLast();
}

void LogTable::clear()
{
    // Release the storage: a cleared log of a million rows must not keep its memory.
    m_rows = QVector<Row>();
}

QString LogTable::caption(int row) const
{
    return QString::number(m_rows[row].number);
}

QString LogTable::subText(int row, int index) const
{
    const Row& r = m_rows[row];
    if (index == 0)
        return m_formatter->format(r.loggedAt);
    return m_pool[r.textIds[index - 1]];
}

QString LogTable::text(int row, int column) const
{
    // Column 0 is the row number, column 1 the date/time, column 2 textIds[0].
    return column == 0 ? caption(row) : subText(row, column - 1);
}

} // namespace zel
