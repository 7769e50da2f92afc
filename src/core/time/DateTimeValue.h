#pragma once

#include <QDateTime>

namespace zel {

// Date-times are days since 30 December 1899 of local wall-clock time, the
// fraction being the time of day: the cycle arithmetic works in these units,
// and spreadsheets count dates the same way.
using DateTimeValue = double;

// A logged moment: its wall-clock value and the offset from UTC then in
// force. The offset tells apart the two passes of the autumn hour that the
// wall clock shows twice; a bare value leaves it to be worked out from the
// wall time (the first pass).
struct WallTime
{
    static constexpr int kOffsetUnknown = -0x7fffffff;

    constexpr WallTime(DateTimeValue wall = 0, int offsetSecs = kOffsetUnknown)
        : value(wall), utcOffsetSecs(offsetSecs)
    {}
    bool offsetKnown() const { return utcOffsetSecs != kOffsetUnknown; }
    bool operator==(const WallTime&) const = default;

    DateTimeValue value;
    int utcOffsetSecs;
};

// The wall time of `at` with the offset in force at that instant.
WallTime wallTimeOf(const QDateTime& at);

constexpr DateTimeValue kOneSecond = 1.0 / 86400.0;
constexpr DateTimeValue kTwoMinutes = 2.0 / 1440.0;

DateTimeValue toDateTimeValue(const QDateTime& local);
QDateTime fromDateTimeValue(DateTimeValue value);

// The minutes field of a duration read as a time of day: milliseconds rounded,
// magnitude taken, whole days dropped.
int minutesFieldOf(DateTimeValue duration);

} // namespace zel
