#pragma once

#include <QString>

namespace zel {

// One furnace's stopwatch: advanced by exactly one second per shared tick.
struct ElapsedCounter
{
    int seconds = 0;
    int minutes = 0;
    int hours = 0; // never wraps

    void tick()
    {
        if (++seconds >= 60) {
            ++minutes;
            seconds = 0;
        }
        if (minutes >= 60) {
            ++hours;
            minutes = 0;
        }
    }
    void reset() { *this = ElapsedCounter{}; }

    static QString text(int value) { return QString::asprintf("%02d", value); }
};

} // namespace zel
