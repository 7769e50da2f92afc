#pragma once

#include <QString>

namespace zel {

// One furnace's stopwatch: advanced by exactly one second per shared tick.
struct ElapsedCounter
{
    int ElapsedSec = 0;
    int ElapsedMin = 0;
    int ElapsedHour = 0; // never wraps

    void tick()
    {
        if (++ElapsedSec >= 60) {
            ++ElapsedMin;
            ElapsedSec = 0;
        }
        if (ElapsedMin >= 60) {
            ++ElapsedHour;
            ElapsedMin = 0;
        }
    }
    void reset() { *this = ElapsedCounter{}; }

    static QString text(int value) { return QString::asprintf("%02d", value); }
};

} // namespace zel
