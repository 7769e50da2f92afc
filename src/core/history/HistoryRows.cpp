/*
 * Folds readings of equal time into one set of values, and closes that set into a row when a
 * reading with another time arrives or finish is called.
 */
#include "HistoryRows.h"

namespace zel {

HistoryRowBuilder::HistoryRowBuilder(const QStringList& readouts, qint64 fromMs)
    : m_fromMs(fromMs), m_values(readouts.size())
{
    for (int i = 0; i < readouts.size(); ++i)
        m_column.insert(readouts[i], i);
}

void HistoryRowBuilder::add(const Reading& reading, QVector<HistoryRow>& completed)
{
    const auto column = m_column.constFind(reading.readout);
    if (column == m_column.cend())
        return;
    const qint64 t = qMax(reading.t, m_fromMs);
    // The earlier time is closed before m_values changes, or its row would carry this reading's
    // value.
    if (m_pendingT && *m_pendingT != t)
        finish(completed);
    m_pendingT = t;
    m_values[*column] = reading.value;
}

void HistoryRowBuilder::finish(QVector<HistoryRow>& completed)
{
    if (!m_pendingT)
        return;
    const qint64 t = *m_pendingT;
    m_pendingT.reset();
    if (m_last && m_last->values == m_values)
        return;
    m_last = HistoryRow{t, m_values};
    completed.append(*m_last);
}

} // namespace zel
