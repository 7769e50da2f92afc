#include "ui/window/MainForm.h"

#include "core/history/HistoryRecords.h"
#include "core/sampling/SamplingInterval.h"
#include "history/HistoryRecorder.h"
#include "ui/chart/TrendChart.h"
#include "ui/instruments/LiveInstruments.h"
#include "ui/widgets/IntervalComboBox.h"
#include "ui/widgets/LogListView.h"
#include "ui/widgets/LogTableModel.h"
#include "ui/widgets/Tag.h"
#include "ui/widgets/UpDownArrows.h"
#include "ui/window/DataModule.h"
#include "ui/window/StatusBar.h"

#include <QTimer>

#include <algorithm>

namespace zel {

void TForm1::F1_CBChange()
{
    auto* box = qobject_cast<IntervalComboBox*>(sender());
    const int furnaceNo = tagOf(box);
    if (!box || furnaceNo < 1 || furnaceNo > kFurnaceCount)
        return;
    FurnaceState& state = furnace(furnaceNo);
    QTimer* timer = state.samplingTimer();
    if (!timer)
        return;
    const int index = box->itemIndex();
    // An automatic export holds the timer; the pick takes effect when it ends.
    const bool exporting = state.autoSavePending();
    const bool running = exporting ? state.resumesAfterExport() : timer->isActive();
    const TimerSetting setting = applyIntervalChoice(index, timer->interval(), running);
    setTimerInterval(timer, setting.intervalMs);
    if (exporting)
        state.setResumesAfterExport(setting.enabled);
    else
        setTimerEnabled(timer, setting.enabled);
    StatusBar1->setPanelText(furnaceNo + 2, setting.panelText);
    if (HistoryRecorder* history =
            m_dataModule ? historyOf(m_dataModule->liveInstruments()) : nullptr)
        history->event(
            furnaceNo, QString::fromLatin1(eventkind::kInterval),
            setting.enabled
                ? QStringLiteral("%1: every %2 ms").arg(setting.panelText).arg(setting.intervalMs)
                : QStringLiteral("%1: sampling stopped").arg(setting.panelText));
}

void TForm1::startLogAfresh(int furnaceNo)
{
    // RowCount is the view's size: new rows number from 0 again. The rows
    // it held are settled by whoever let them go: the export that wrote
    // them, or the Clear button.
    furnacePage(furnaceNo).log->clear();
}

void TForm1::clearFurnace(int furnaceNo)
{
    if (!m_dataModule)
        return;
    // An export of these rows still waiting for the disk ends first.
    m_exports->finishRunning(furnaceNo);
    FurnaceState& state = furnace(furnaceNo);
    FurnacePage& page = state.page();
    QTimer* timer = state.samplingTimer();
    setTimerEnabled(timer, false);
    state.endCycle();
    startLogAfresh(furnaceNo);
    // Let go on purpose: not for recovery.
    m_journalKeeper.rowsSettled(furnaceNo);
    for (int series = 0; series < page.chart->seriesCount(); ++series)
        page.chart->clearSeries(series);
    page.chart->scheduleReplot();
    setTimerEnabled(timer, true);
}

void TForm1::F1_ListViewChange()
{
    const int furnaceNo = tagOf(sender());
    if (furnaceNo < 1 || furnaceNo > kFurnaceCount)
        return;
    FurnacePage& page = furnacePage(furnaceNo);
    if (page.upDown->position() == 0)
        page.listView->scrollToBottom();
}

void TForm1::toggleStopwatch(int furnaceNo)
{
    if (!m_dataModule)
        return;
    FurnaceState& state = furnace(furnaceNo);
    state.setStopwatchRunning(!state.stopwatchRunning());
    // One timer counts for every furnace whose stopwatch runs.
    const bool anyRuns = std::any_of(m_furnaces.begin(), m_furnaces.end(),
                                     [](const FurnaceState& f) { return f.stopwatchRunning(); });
    setTimerEnabled(m_dataModule->Timer1, anyRuns);
}

void TForm1::F1_Reset_SBClick()
{
    const int tag = tagOf(sender());
    if (tag < 0 || tag >= kFurnaceCount)
        return;
    FurnaceState& state = furnace(tag + 1);
    state.elapsed.reset();
    state.showElapsed();
}

} // namespace zel
