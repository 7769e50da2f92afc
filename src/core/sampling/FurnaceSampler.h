#pragma once

#include "core/Expected.h"
#include "core/time/Clock.h"
#include "core/time/DateTimeValue.h"

#include <QString>

#include <array>
#include <optional>

namespace zel {

inline constexpr int kSeriesCount = 9;
inline constexpr int kLineSeriesCount = 8;
inline constexpr int kCursorSeries = 8;
inline constexpr double kCursorValue = 1000.0;

// One furnace's sampler state. The window shows the cycle flag in the
// sampling timer's Tag as well, written from here.
struct FurnaceCounters
{
    int RowCount = 0;   // rows in the data view; also the number of the next row
    int CycleCount = 0; // completed two-minute cycles, never reset
    DateTimeValue CycleStart = 0;
    DateTimeValue CycleElapsed = 0;
    bool cycleUnderWay = false;
};

// What a tick reads from the furnace's page.
struct SampleInputs
{
    QString lowVacuumText;
    QString highVacuumText;
    QString thresholdText;
    bool autoSaveChecked = false;
};

// What a tick asks the page to show, in the order the page must apply it.
struct SampleTick
{
    bool rowLogged = false; // false: a readout could not be read, nothing was kept
    int rowNumber = 0;
    WallTime loggedAt;
    std::array<QString, 7> rowTexts; // columns 2..8
    DateTimeValue x = 0;
    std::array<double, kLineSeriesCount> lineValues{};
    int linePoints = 0; // series 0 .. linePoints-1 receive a point
    bool cursorMoved = false;
    bool autoSaveTriggered = false;
    bool cycleEnded = false;
    std::optional<Error> error; // for the operator, after the rest is applied
};

int baseValueFor(int cycleCount);

// Steps of one sample tick on the counters; the window applies the result.
SampleTick runSampleTick(FurnaceCounters& counters, const SampleInputs& inputs, const Clock& clock);

} // namespace zel
