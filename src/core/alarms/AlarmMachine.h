#pragma once

#include "core/alarms/AlarmLimits.h"

#include <QVector>
#include <QtGlobal>

#include <optional>

namespace zel {

// What is wrong with a readout in alarm.
enum class AlarmCondition
{
    High,
    Low,
    NoReading,
};

// The alarm-management states: an alarm stays until the operator has seen it.
enum class AlarmState
{
    Normal,
    Unacknowledged,         // active, not yet seen
    Acknowledged,           // active, seen
    ReturnedUnacknowledged, // back to normal, not yet seen
};

enum class AlarmTransition
{
    Raised,       // -> Unacknowledged: a new alarm, or a new condition while active
    Acknowledged, // Unacknowledged -> Acknowledged, or ReturnedUnacknowledged -> Normal
    Returned,     // Unacknowledged -> ReturnedUnacknowledged
    Cleared,      // Acknowledged -> Normal
};

// One transition with what an operator and the record need to know of it.
struct AlarmChange
{
    AlarmTransition transition = AlarmTransition::Raised;
    AlarmState state = AlarmState::Normal; // after the transition
    AlarmCondition condition = AlarmCondition::High;
    std::optional<double> limit; // none for NoReading
    std::optional<double> value; // the value at the transition; none: no reading
    qint64 t = 0;                // milliseconds since 1970-01-01 UTC

    bool operator==(const AlarmChange&) const = default;
};

// One readout's alarm, fed with every value the readout takes. Pure: the
// caller gives the time, so a test runs delays and deadbands without waiting.
//
// A value above alarm_high is High, below alarm_low Low; no reading is
// NoReading with alarm_on_no_reading, else it tells nothing: an alarm stays
// as it is and a pending condition is dropped. A condition is raised once it
// has lasted alarm_delay_s (tick() lets the delay run out between values);
// a value back inside the limits before then cancels it. An active High or
// Low returns only once the value is back inside its limit by the deadband
// (at most alarm_high - deadband, at least alarm_low + deadband), so a value
// hovering at a limit raises one alarm. A different condition while active
// (High, then no reading) is pending like a new one: once it has lasted the
// delay it replaces the alarm, raised and unacknowledged again; until then
// the alarm stays as raised. A return needs no delay.
class AlarmMachine
{
public:
    explicit AlarmMachine(const AlarmLimits& limits);

    // A new value (none: no reading) at time t.
    QVector<AlarmChange> feed(qint64 t, std::optional<double> value);
    // Time passes without a new value: a pending delay may run out.
    QVector<AlarmChange> tick(qint64 t);
    // The operator has seen it; nothing when there is nothing to acknowledge.
    std::optional<AlarmChange> acknowledge(qint64 t);

    AlarmState state() const;
    // Of the alarm as it was raised; meaningful while state() is not Normal.
    AlarmCondition condition() const;
    std::optional<double> limit() const;
    std::optional<double> raisedValue() const;
    qint64 raisedAt() const;
    const AlarmLimits& limits() const { return m_limits; }

private:
    bool active() const;
    // The condition of a value or of no reading (with alarm_on_no_reading): none when normal.
    std::optional<AlarmCondition> conditionOf(std::optional<double> value) const;
    // Raises the pending condition once it has lasted the delay.
    QVector<AlarmChange> raiseWhenDue(qint64 t);
    AlarmChange change(AlarmTransition transition, AlarmState state, qint64 t,
                       std::optional<double> value);

    AlarmLimits m_limits;
    AlarmState m_state = AlarmState::Normal;
    AlarmCondition m_condition = AlarmCondition::High;
    std::optional<double> m_limit;
    std::optional<double> m_raisedValue;
    qint64 m_raisedAt = 0;
    // The condition seen but not yet held for the delay.
    std::optional<AlarmCondition> m_pending;
    qint64 m_pendingSince = 0;
    std::optional<double> m_lastValue;
};

} // namespace zel
