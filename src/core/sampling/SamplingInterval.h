#pragma once

#include <QString>

#include <optional>

namespace zel {

// The interval box's items, in item order.
struct IntervalChoice
{
    const char* text;
    std::optional<int> intervalMs; // empty: the item stops sampling
};

inline constexpr int kIntervalItemCount = 6;
inline constexpr int kStopItem = 5;

const IntervalChoice* intervalChoices();

// What picking item `index` (-1: nothing selected) does to a sampling timer
// that is `enabled` with `intervalMs`.
struct TimerSetting
{
    int intervalMs;
    bool enabled;
    QString panelText;
};
TimerSetting applyIntervalChoice(int index, int intervalMs, bool enabled);

} // namespace zel
