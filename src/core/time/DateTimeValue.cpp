/*
 * Converts between QDateTime and a double counting days, by way of whole milliseconds since local
 * midnight.
 */
#include "DateTimeValue.h"

#include <cmath>
#include <cstdint>

namespace zel {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86'400'000;
} // namespace

DateTimeValue toDateTimeValue(const QDateTime& local)
{
    const QDateTime wall = local.toLocalTime();
    const qint64 days = kEpoch.daysTo(wall.date());
    const qint64 ms = wall.time().msecsSinceStartOfDay();
    return double(days) + double(ms) / double(kMsPerDay);
}

WallTime wallTimeOf(const QDateTime& at)
{
    const QDateTime wall = at.toLocalTime();
    return {toDateTimeValue(wall), wall.offsetFromUtc()};
}

QDateTime fromDateTimeValue(DateTimeValue value)
{
    const auto totalMs = qint64(std::llround(value * double(kMsPerDay)));
    qint64 days = totalMs / kMsPerDay;
    qint64 ms = totalMs % kMsPerDay;
    // Division truncates toward zero, so a value before the epoch leaves a negative remainder:
    // -0.25 gives day 0 and -21,600,000 ms, which becomes day -1 and 64,800,000 ms, 18:00 on 29
    // December 1899.
    if (ms < 0) {
        ms += kMsPerDay;
        --days;
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

int minutesFieldOf(DateTimeValue duration)
{
    // A duration of -1.0625 days is 25 h 30 min in magnitude, so 30.
    const auto ms = std::llabs(std::llround(duration * double(kMsPerDay))) % kMsPerDay;
    return int((ms / 60'000) % 60);
}

} // namespace zel
