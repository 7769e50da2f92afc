#pragma once

#include "core/Furnaces.h"
#include "core/sampling/FurnaceSampler.h"
#include "core/time/ElapsedCounter.h"
#include "ui/furnace/FurnacePage.h"

#include <array>

class QTimer;

namespace zel {

// Everything the console keeps about one furnace, in the one place the
// window and the data module both read. The row count is the data view's
// size, so the two cannot drift apart. The three flags also show in the Tag
// of the control they belong to; those Tags are written here and nowhere
// else, and nothing reads them back.
class FurnaceState
{
public:
    FurnaceState() = default;
    FurnaceState(const FurnaceState&) = delete;
    FurnaceState& operator=(const FurnaceState&) = delete;

    void attachPage(const FurnacePage& page) { m_page = page; }
    // The data module's timer, once the module exists.
    void attachSamplingTimer(QTimer* timer);

    int furnaceNo() const { return m_page.furnaceNo; }
    FurnacePage& page() { return m_page; }
    const FurnacePage& page() const { return m_page; }
    QTimer* samplingTimer() const { return m_samplingTimer; }

    // Rows in the data view; also the number of the row the next tick fills.
    int RowCount() const;

    FurnaceCounters counters; // CycleCount, CycleStart, CycleElapsed, the cycle flag
    ElapsedCounter elapsed;   // ElapsedSec, ElapsedMin, ElapsedHour

    // Takes the counters' cycle flag into the sampling timer's Tag; the
    // sampler changes the flag there.
    void cycleFlagChanged();
    // Ends the two-minute cycle: the next tick begins a new one.
    void endCycle();

    // Set from the sampler's trigger until the reset after the automatic export.
    bool autoSavePending() const { return m_autoSavePending; }
    void setAutoSavePending(bool pending);
    // Whether the sampling timer starts again once the automatic export is
    // over: the operator's pick of "stop" or an interval while it waited wins.
    bool resumesAfterExport() const { return m_resumesAfterExport; }
    void setResumesAfterExport(bool resumes) { m_resumesAfterExport = resumes; }

    // While the furnace's export is finished off the event loop its rows
    // must stay as they were written: a tick that comes then is owed, and
    // runs once the export is done, as it would have run late behind an
    // export that held the whole loop.
    void holdTicks() { m_ticksHeld = true; }
    // Ends the hold; true when a tick is owed.
    bool releaseTicks();
    // Asked by the tick: false, and the tick owed, while ticks are held.
    bool takeTick();

    bool stopwatchRunning() const { return m_stopwatchRunning; }
    // Also gives the Timer button and the counter texts the look of the state.
    void setStopwatchRunning(bool running);
    void showElapsed();

private:
    FurnacePage m_page;
    QTimer* m_samplingTimer = nullptr;
    bool m_autoSavePending = false;
    bool m_resumesAfterExport = true;
    bool m_stopwatchRunning = false;
    bool m_ticksHeld = false;
    bool m_tickOwed = false;
};

using Furnaces = std::array<FurnaceState, kFurnaceCount>;

} // namespace zel
