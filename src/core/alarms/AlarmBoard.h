#pragma once

#include "core/alarms/AlarmMachine.h"

#include <QString>
#include <QVector>

namespace zel {

// An alarm as the Alarms window lists it.
struct AlarmEntry
{
    int readout = 0; // the board's index of the readout
    int furnace = 0;
    QString name; // the readout's name without its furnace prefix: "Edit_TC1"
    AlarmCondition condition = AlarmCondition::High;
    AlarmState state = AlarmState::Normal;
    std::optional<double> limit;
    std::optional<double> raisedValue;
    qint64 raisedAt = 0;
};

// A change on the board, told to the record and the window.
struct BoardChange
{
    int readout = 0;
    int furnace = 0;
    QString name;
    AlarmChange change;
};

// Every readout with limits, each with its machine.
class AlarmBoard
{
public:
    // Returns the readout's index on the board.
    int add(int furnace, const QString& name, const AlarmLimits& limits);
    int count() const { return int(m_readouts.size()); }

    QVector<BoardChange> feed(int readout, qint64 t, std::optional<double> value);
    QVector<BoardChange> tick(qint64 t);
    QVector<BoardChange> acknowledge(int readout, qint64 t);
    QVector<BoardChange> acknowledgeAll(qint64 t);

    AlarmState state(int readout) const;
    // Active or unacknowledged alarms, newest first.
    QVector<AlarmEntry> entries() const;
    int unacknowledgedCount() const;

private:
    struct Watched
    {
        int furnace = 0;
        QString name;
        AlarmMachine machine;
    };
    QVector<Watched> m_readouts;
};

} // namespace zel
