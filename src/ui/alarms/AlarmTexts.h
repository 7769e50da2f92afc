#pragma once

#include "core/alarms/AlarmBoard.h"

#include <QString>

#include <optional>

namespace zel {

// How an alarm reads in the Alarms window, the notice box and the history.
QString alarmConditionText(AlarmCondition condition);    // "high", "low", "no reading"
QString alarmStateText(AlarmState state);                // "unacknowledged", ...
QString alarmTransitionText(AlarmTransition transition); // "raised", ...
QString alarmValueText(std::optional<double> value);     // "1012.5"; "no reading" without one
QString alarmFurnaceText(int furnace);                   // "Furnace 1"
// When an alarm came, as the Alarms window lists it: "2026-12-16 08:30:05".
QString alarmTimeText(qint64 t);

// A change as the history keeps it (its time and furnace beside it):
// "Edit_TC1 high alarm raised: 1012.5 (limit 1000)".
QString alarmChangeText(const BoardChange& change);
// A change as one line of the notice box:
// "Furnace 1: Edit_TC1 high alarm raised at 08:30:05: 1012.5 (limit 1000)".
QString alarmNoticeText(const BoardChange& change);
// The rest of a round's changes in one line: "55 more alarm changes at
// 08:30:05 (see Instruments, Alarms)".
QString alarmMoreText(qsizetype count, qint64 t);

} // namespace zel
