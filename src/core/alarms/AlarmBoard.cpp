/*
 * Runs one AlarmMachine per readout and passes on the changes the machines report, tagged with the
 * readout's index, furnace and name. add() sets up the readouts; feed() then gives a value to one
 * of them, tick() passes the time to all, and alarms are acknowledged singly or together. An index
 * out of range changes nothing and reads as Normal.
 */
#include "AlarmBoard.h"

#include <algorithm>

namespace zel {

int AlarmBoard::add(int furnace, const QString& name, const AlarmLimits& limits)
{
    m_readouts.append({furnace, name, AlarmMachine(limits)});
    // The index returned is the position in m_readouts, which the other methods take as `readout`,
    // so entries must not be reordered.
    return int(m_readouts.size()) - 1;
}

namespace {

// One step of a machine may report several changes; each becomes its own entry, in the order
// given.
void told(QVector<BoardChange>& changes, int readout, int furnace, const QString& name,
          const QVector<AlarmChange>& machineChanges)
{
    for (const AlarmChange& change : machineChanges)
        changes.append({readout, furnace, name, change});
}

} // namespace

QVector<BoardChange> AlarmBoard::feed(int readout, qint64 t, std::optional<double> value)
{
    QVector<BoardChange> changes;
    if (readout < 0 || readout >= m_readouts.size())
        return changes;
    Watched& watched = m_readouts[readout];
    told(changes, readout, watched.furnace, watched.name, watched.machine.feed(t, value));
    return changes;
}

QVector<BoardChange> AlarmBoard::tick(qint64 t)
{
    QVector<BoardChange> changes;
    for (int i = 0; i < m_readouts.size(); ++i) {
        Watched& watched = m_readouts[i];
        told(changes, i, watched.furnace, watched.name, watched.machine.tick(t));
    }
    return changes;
}

QVector<BoardChange> AlarmBoard::acknowledge(int readout, qint64 t)
{
    if (readout < 0 || readout >= m_readouts.size())
        return {};
    Watched& watched = m_readouts[readout];
    if (const std::optional<AlarmChange> change = watched.machine.acknowledge(t))
        return {{readout, watched.furnace, watched.name, *change}};
    return {};
}

// In the board's order: all of them are seen at the same moment.
QVector<BoardChange> AlarmBoard::acknowledgeAll(qint64 t)
{
    QVector<BoardChange> changes;
    // acknowledge() returns an empty list or one change, so readouts with nothing to acknowledge
    // add nothing.
    for (int i = 0; i < m_readouts.size(); ++i)
        changes.append(acknowledge(i, t));
    return changes;
}

AlarmState AlarmBoard::state(int readout) const
{
    if (readout < 0 || readout >= m_readouts.size())
        return AlarmState::Normal;
    return m_readouts[readout].machine.state();
}

QVector<AlarmEntry> AlarmBoard::entries() const
{
    QVector<AlarmEntry> entries;
    for (int i = 0; i < m_readouts.size(); ++i) {
        const Watched& watched = m_readouts[i];
        const AlarmMachine& machine = watched.machine;
        if (machine.state() == AlarmState::Normal)
            continue;
        entries.append({i, watched.furnace, watched.name, machine.condition(), machine.state(),
                        machine.limit(), machine.raisedValue(), machine.raisedAt()});
    }
    // Alarms raised at the same moment keep the board's order.
    std::stable_sort(entries.begin(), entries.end(), [](const AlarmEntry& a, const AlarmEntry& b) {
        // Newest first: an alarm raised at 500 comes before one raised at 200.
        return a.raisedAt > b.raisedAt;
    });
    return entries;
}

int AlarmBoard::unacknowledgedCount() const
{
    return int(std::count_if(m_readouts.begin(), m_readouts.end(), [](const Watched& watched) {
        const AlarmState state = watched.machine.state();
        // ReturnedUnacknowledged counts as well, so a readout leaves this count only when its
        // machine is in neither state.
        return state == AlarmState::Unacknowledged || state == AlarmState::ReturnedUnacknowledged;
    }));
}

} // namespace zel
