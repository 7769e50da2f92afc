/*
 * Builds the English wording of alarms for the window, the notice box and the history. Small
 * functions name a condition, state, transition, value or time, and headText() and valuesText()
 * join them into the two parts of a change. alarmChangeText() puts these parts together as they
 * are, while alarmNoticeText() adds the furnace in front and the time between them.
 */
#include "AlarmTexts.h"

#include "ui/safety/ErrorBox.h"

#include <QDateTime>

namespace zel {

QString alarmConditionText(AlarmCondition condition)
{
    switch (condition) {
    case AlarmCondition::High:
        return QStringLiteral("high");
    case AlarmCondition::Low:
        return QStringLiteral("low");
    case AlarmCondition::NoReading:
        return QStringLiteral("no reading");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new condition has no text here.
    return {};
}

QString alarmStateText(AlarmState state)
{
    switch (state) {
    case AlarmState::Normal:
        return QStringLiteral("normal");
    case AlarmState::Unacknowledged:
        return QStringLiteral("unacknowledged");
    case AlarmState::Acknowledged:
        return QStringLiteral("acknowledged");
    case AlarmState::ReturnedUnacknowledged:
        return QStringLiteral("returned, unacknowledged");
    }
    return {};
}

QString alarmTransitionText(AlarmTransition transition)
{
    switch (transition) {
    case AlarmTransition::Raised:
        return QStringLiteral("raised");
    case AlarmTransition::Acknowledged:
        return QStringLiteral("acknowledged");
    case AlarmTransition::Returned:
        return QStringLiteral("returned to normal");
    case AlarmTransition::Cleared:
        return QStringLiteral("cleared");
    }
    return {};
}

// Very small values turn to exponent form: 1012.5 stays "1012.5", 0.000001 becomes "1e-06".
QString alarmValueText(std::optional<double> value)
{
    // Six significant digits hold every value a readout can show.
    return value ? QString::number(*value, 'g', 6) : QStringLiteral("no reading");
}

QString alarmFurnaceText(int furnace)
{
    return QStringLiteral("Furnace %1").arg(furnace);
}

QString alarmTimeText(qint64 t)
{
    return QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {

// ": 1012.5 (limit 1000)", ": no reading", or nothing for a no-reading
// alarm acknowledged or cleared with no value to tell.
QString valuesText(const AlarmChange& change)
{
    // A missing value is spelled out unless a no-reading alarm is merely being changed. A high
    // alarm acknowledged without a value and with limit 1000 gives ": no reading (limit 1000)"; a
    // no-reading alarm cleared without value or limit gives an empty text.
    QString text;
    if (change.value)
        text = QStringLiteral(": ") + alarmValueText(change.value);
    else if (change.transition == AlarmTransition::Raised ||
             change.condition != AlarmCondition::NoReading)
        text = QStringLiteral(": no reading");
    if (change.limit)
        text += QStringLiteral(" (limit %1)").arg(alarmValueText(change.limit));
    return text;
}

QString headText(const BoardChange& change)
{
    // The three texts go in with a single arg() call, so a "%1" inside a readout's name is not
    // taken for a placeholder.
    return QStringLiteral("%1 %2 alarm %3")
        .arg(change.name, alarmConditionText(change.change.condition),
             alarmTransitionText(change.change.transition));
}

} // namespace

QString alarmChangeText(const BoardChange& change)
{
    return headText(change) + valuesText(change.change);
}

QString alarmNoticeText(const BoardChange& change)
{
    // The stored milliseconds are turned into local time, and the date is dropped.
    const QTime at = QDateTime::fromMSecsSinceEpoch(change.change.t).time();
    return QStringLiteral("%1: %2 at %3%4")
        .arg(alarmFurnaceText(change.furnace), headText(change), noticeTime(at),
             valuesText(change.change));
}

QString alarmMoreText(qsizetype count, qint64 t)
{
    return QStringLiteral("%1 more alarm changes at %2 (see Instruments, Alarms)")
        .arg(count)
        .arg(noticeTime(QDateTime::fromMSecsSinceEpoch(t).time()));
}

} // namespace zel
