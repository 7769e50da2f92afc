/*
 * Maps the picked item to a new timer setting; the position in the table is the item index, so
 * "stop" must stay at kStopItem.
 */
#include "SamplingInterval.h"

namespace zel {

const IntervalChoice* intervalChoices()
{
    static constexpr IntervalChoice choices[kIntervalItemCount] = {
        {"10 sec", 10'000},  {"30 sec", 30'000},  {"01 min", 60'000},
        {"05 min", 300'000}, {"10 min", 600'000}, {"stop", std::nullopt},
    };
    return choices;
}

// Index -1 keeps the interval, leaves the panel text empty and enables the timer; an index past
// the last item changes nothing. "stop" keeps the old interval.
TimerSetting applyIntervalChoice(int index, int intervalMs, bool enabled)
{
    TimerSetting setting{intervalMs, enabled, QString()};
    if (index >= 0 && index < kIntervalItemCount) {
        const IntervalChoice& choice = intervalChoices()[index];
        setting.panelText = QString::fromLatin1(choice.text);
        if (choice.intervalMs)
            setting.intervalMs = *choice.intervalMs;
        else
            setting.enabled = false;
    }
    // Any pick but "stop" (typing included) sets a stopped furnace sampling again.
    if (!setting.enabled && index < kStopItem)
        setting.enabled = true;
    return setting;
}

} // namespace zel
