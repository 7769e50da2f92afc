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

// One furnace's sampler state between ticks. The row count is not here: it is
// the size of the furnace's data view, which the tick is told.
struct FurnaceCounters
{
    int CycleCount = 0; // completed two-minute cycles, never reset
    DateTimeValue CycleStart = 0;
    DateTimeValue CycleElapsed = 0;
    bool cycleUnderWay = false;
};

// The readouts an instrument can fill for the sampler, in the order of the
// chart series they feed.
enum class LiveQuantity
{
    LowVacuum,  // Fn_Edit_LV: row column 2, series 0
    HighVacuum, // Fn_Edit_HV: series 1
    GasFlow,    // Fn_Edit_GF: row column 4, series 2
    TurboSpeed, // Fn_Edit_TPS: row column 3, series 3
    Tc1,        // Fn_Edit_TC1 .. TC4: row columns 5 to 8, series 4 to 7
    Tc2,
    Tc3,
    Tc4,
};

// A readout filled from an instrument at the tick: its value, or no reading
// at all. The row keeps the logged text, the true value even where the
// readout is too narrow for it and shows hashes.
struct LiveReading
{
    std::optional<double> value;
    QString shown;
    QString logged;
};

// What a tick reads from the furnace's page.
struct SampleInputs
{
    QString lowVacuumText;
    QString highVacuumText;
    QString thresholdText;
    bool autoSaveChecked = false;
    // Set for the readouts an instrument fills; the others are generated.
    std::array<std::optional<LiveReading>, kLineSeriesCount> live{};
    int RowCount = 0; // rows in the data view: the number of the row this tick fills
};

// What a tick asks the page to show, in the order the page must apply it.
struct SampleTick
{
    bool rowLogged = false; // false: a readout could not be read, nothing was kept
    int rowNumber = 0;
    WallTime loggedAt;
    std::array<QString, 7> rowTexts; // columns 2..8
    DateTimeValue x = 0;
    std::array<double, kLineSeriesCount> lineValues{}; // NaN: no reading, a gap in the line
    int linePoints = 0;                                // series 0 .. linePoints-1 receive a point
    std::array<bool, kLineSeriesCount> liveSeries{};   // the value came from an instrument
    bool cursorMoved = false;
    bool autoSaveTriggered = false;
    bool cycleEnded = false;
    std::optional<Error> error; // for the operator, after the rest is applied
};

int baseValueFor(int cycleCount);

// Steps of one sample tick on the counters; the window applies the result.
SampleTick runSampleTick(FurnaceCounters& counters, const SampleInputs& inputs, const Clock& clock);

} // namespace zel
