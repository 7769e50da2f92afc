/*
 * Turns one readout's values and the passing of time into alarm transitions. feed() classifies a
 * value through conditionOf(), then ends the alarm, leaves it alone or makes the condition
 * pending; raiseWhenDue(), reached from both feed() and tick(), turns a pending condition into the
 * alarm. Each state change goes through change(), which copies m_condition and m_limit into its
 * result, so both must be set before it is called.
 */
#include "AlarmMachine.h"

#include <cmath>

namespace zel {

namespace {

std::optional<double> limitOf(const AlarmLimits& limits, AlarmCondition condition)
{
    switch (condition) {
    case AlarmCondition::High:
        return limits.high;
    case AlarmCondition::Low:
        return limits.low;
    case AlarmCondition::NoReading:
        break;
    }
    return std::nullopt;
}

} // namespace

AlarmMachine::AlarmMachine(const AlarmLimits& limits) : m_limits(limits) {}

bool AlarmMachine::active() const
{
    return m_state == AlarmState::Unacknowledged || m_state == AlarmState::Acknowledged;
}

// The plain limits are tested before the deadbands, so a value beyond the opposite limit switches
// the condition at once. With alarm_high 100 and deadband 5, an active High holds at 97 and ends
// at 95, while 97 with no active alarm is normal.
std::optional<AlarmCondition> AlarmMachine::conditionOf(std::optional<double> value) const
{
    // Does not look at onNoReading: feed() has already left when that is off.
    if (!value)
        return AlarmCondition::NoReading;
    const double v = *value;
    if (m_limits.high && v > *m_limits.high)
        return AlarmCondition::High;
    if (m_limits.low && v < *m_limits.low)
        return AlarmCondition::Low;
    // Still in the deadband of the alarm that is up: not yet back.
    if (active() && m_condition == AlarmCondition::High && m_limits.high &&
        v > *m_limits.high - m_limits.deadband)
        return AlarmCondition::High;
    if (active() && m_condition == AlarmCondition::Low && m_limits.low &&
        v < *m_limits.low + m_limits.deadband)
        return AlarmCondition::Low;
    return std::nullopt;
}

AlarmChange AlarmMachine::change(AlarmTransition transition, AlarmState state, qint64 t,
                                 std::optional<double> value)
{
    m_state = state;
    return {transition, state, m_condition, m_limit, value, t};
}

QVector<AlarmChange> AlarmMachine::raiseWhenDue(qint64 t)
{
    if (!m_pending)
        return {};
    // With 1.5 s the delay is 1500 ms: pending since 10000, it raises at 11500 but not at 11499. A
    // delay of 0 raises within the same feed().
    const qint64 delayMs = std::llround(m_limits.delaySeconds * 1000);
    if (t - m_pendingSince < delayMs)
        return {};
    m_condition = *m_pending;
    m_limit = limitOf(m_limits, m_condition);
    // The latest value fed, which may differ from the one that started the delay.
    m_raisedValue = m_lastValue;
    m_raisedAt = t;
    m_pending.reset();
    return {change(AlarmTransition::Raised, AlarmState::Unacknowledged, t, m_lastValue)};
}

QVector<AlarmChange> AlarmMachine::feed(qint64 t, std::optional<double> value)
{
    m_lastValue = value;
    if (!m_limits.any())
        return {};
    if (!value && !m_limits.onNoReading) {
        // Nothing is known: an alarm stays, and what was pending cannot be
        // said to last.
        m_pending.reset();
        return {};
    }
    const std::optional<AlarmCondition> condition = conditionOf(value);
    if (!condition) {
        m_pending.reset();
        if (m_state == AlarmState::Unacknowledged)
            return {
                change(AlarmTransition::Returned, AlarmState::ReturnedUnacknowledged, t, value)};
        if (m_state == AlarmState::Acknowledged)
            return {change(AlarmTransition::Cleared, AlarmState::Normal, t, value)};
        return {};
    }
    // Drops a different condition that was pending, so that one must last its full delay anew.
    // ReturnedUnacknowledged is not active: the same condition then goes through the delay and is
    // raised again.
    if (active() && *condition == m_condition) {
        m_pending.reset();
        return {};
    }
    // A repeat of the pending condition keeps its start time; restarting it at each value could
    // put the alarm off for ever.
    if (m_pending != condition) {
        m_pending = condition;
        m_pendingSince = t;
    }
    return raiseWhenDue(t);
}

QVector<AlarmChange> AlarmMachine::tick(qint64 t)
{
    return raiseWhenDue(t);
}

std::optional<AlarmChange> AlarmMachine::acknowledge(qint64 t)
{
    if (m_state == AlarmState::Unacknowledged)
        return change(AlarmTransition::Acknowledged, AlarmState::Acknowledged, t, m_lastValue);
    if (m_state == AlarmState::ReturnedUnacknowledged)
        return change(AlarmTransition::Acknowledged, AlarmState::Normal, t, m_lastValue);
    return std::nullopt;
}

AlarmState AlarmMachine::state() const
{
    return m_state;
}

AlarmCondition AlarmMachine::condition() const
{
    return m_condition;
}

std::optional<double> AlarmMachine::limit() const
{
    return m_limit;
}

std::optional<double> AlarmMachine::raisedValue() const
{
    return m_raisedValue;
}

qint64 AlarmMachine::raisedAt() const
{
    return m_raisedAt;
}

} // namespace zel
