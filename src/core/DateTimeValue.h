#pragma once

#include <QDateTime>

namespace zel {

// Date-times are kept as the operators' logs always counted them: days since
// 30 December 1899 of local wall-clock time, the fraction being the time of day.
using DateTimeValue = double;

constexpr DateTimeValue kOneSecond = 1.0 / 86400.0;
constexpr DateTimeValue kTwoMinutes = 2.0 / 1440.0;

DateTimeValue toDateTimeValue(const QDateTime& local);
QDateTime fromDateTimeValue(DateTimeValue value);

// The minutes field of a duration read as a time of day: milliseconds rounded,
// magnitude taken, whole days dropped.
int minutesFieldOf(DateTimeValue duration);

} // namespace zel
