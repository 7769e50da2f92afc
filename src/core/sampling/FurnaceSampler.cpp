/*
 * Computes one sampling tick for a furnace: the row to log, the eight line values, and whether to
 * auto-save or end the cycle. Live readings take precedence over the readout texts and the fixed
 * or derived values. Only the counters carry over between ticks; the rest is returned in
 * SampleTick for the caller to act on.
 */
#include "FurnaceSampler.h"

#include "core/sampling/NumberParsing.h"

#include <limits>

namespace zel {

namespace {
// Distances of series 2..7 below the cycle's base value.
constexpr std::array<int, 6> kOffsetsBelowBase = {350, 500, 600, 700, 800, 830};
constexpr std::array<const char*, 6> kFixedColumnTexts = {"10", "754", "900", "850", "600", "300"};
// The row texts (columns 2..8) that each live quantity fills; -1: none.
constexpr std::array<int, kLineSeriesCount> kRowTextOf = {0, -1, 2, 1, 3, 4, 5, 6};

// What a live readout gives the row: the value's whole text, or an empty
// text and a gap when it has no reading.
QString loggedText(const LiveReading& reading)
{
    return reading.value ? reading.logged : QString();
}

double plottedValue(const LiveReading& reading)
{
    return reading.value ? *reading.value : std::numeric_limits<double>::quiet_NaN();
}
} // namespace

int baseValueFor(int cycleCount)
{
    // Each finished cycle lowers the base by 50: 900 at count 0, 850 at count 1.
    return 900 - 50 * cycleCount;
}

SampleTick runSampleTick(FurnaceCounters& counters, const SampleInputs& inputs, const Clock& clock)
{
    SampleTick tick;

    if (!counters.cycleUnderWay) {
        counters.CycleStart = toDateTimeValue(clock.now());
        counters.cycleUnderWay = true;
    }
    counters.CycleElapsed = toDateTimeValue(clock.now()) - counters.CycleStart;
    const int base = baseValueFor(counters.CycleCount);

    tick.rowNumber = inputs.RowCount;
    tick.loggedAt = wallTimeOf(clock.now());
    tick.rowTexts[0] = inputs.lowVacuumText;
    for (size_t i = 0; i < kFixedColumnTexts.size(); ++i)
        tick.rowTexts[i + 1] = QString::fromLatin1(kFixedColumnTexts[i]);
    for (size_t q = 0; q < inputs.live.size(); ++q) {
        // Replaces the fixed text even when the live quantity has no reading, which leaves the
        // column empty.
        if (inputs.live[q] && kRowTextOf[q] >= 0)
            tick.rowTexts[size_t(kRowTextOf[q])] = loggedText(*inputs.live[q]);
    }
    tick.x = counters.CycleElapsed;

    for (const QString* readout : {&inputs.lowVacuumText, &inputs.highVacuumText}) {
        // linePoints is both the number of values so far and the index of the next series: 0 and 1
        // here, 2 to 7 in the loop below.
        if (const auto& live = inputs.live[size_t(tick.linePoints)]) {
            tick.liveSeries[size_t(tick.linePoints)] = true;
            tick.lineValues[tick.linePoints++] = plottedValue(*live);
            continue;
        }
        const Expected<double> value = parseFloatText(*readout);
        if (!value) {
            // The row is not kept: the view, and with it RowCount, stays as it was.
            tick.error = value.error();
            return tick;
        }
        tick.lineValues[tick.linePoints++] = *value;
    }
    for (int offset : kOffsetsBelowBase) {
        if (const auto& live = inputs.live[size_t(tick.linePoints)]) {
            tick.liveSeries[size_t(tick.linePoints)] = true;
            tick.lineValues[tick.linePoints++] = plottedValue(*live);
        } else {
            // In the first cycle the base is 900, so the series get 550, 400, 300, 200, 100 and
            // 70.
            tick.lineValues[tick.linePoints++] = double(base - offset);
        }
    }
    tick.rowLogged = true;
    tick.cursorMoved = true;
    const int rowCountAfter = inputs.RowCount + 1;

    const Expected<int> threshold = parseIntegerText(inputs.thresholdText);
    if (!threshold) {
        // The row still counts as logged, but this tick neither auto-saves nor ends the cycle.
        tick.error = threshold.error();
        return tick;
    }
    // The threshold must be exceeded: with 100, the row that makes the count 101 is the first to
    // trigger.
    if (*threshold < rowCountAfter && inputs.autoSaveChecked)
        tick.autoSaveTriggered = true;

    if (minutesFieldOf(counters.CycleElapsed) >= 2) {
        // The next tick then takes a new CycleStart and uses the lower base.
        counters.cycleUnderWay = false;
        ++counters.CycleCount;
        tick.cycleEnded = true;
    }
    return tick;
}

} // namespace zel
