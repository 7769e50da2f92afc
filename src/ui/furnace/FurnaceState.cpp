/*
 * Keeps a furnace's flags in step with the Tags and colours that show them: the value is stored
 * first, then written to the control. The page has to be attached before calls that touch its
 * controls, while the timer may come later. Ticks arriving during a hold are noted by takeTick and
 * handed back by releaseTicks.
 */
#include "ui/furnace/FurnaceState.h"

#include "ui/look/Palette.h"
#include "ui/widgets/LogTableModel.h"
#include "ui/widgets/Tag.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace zel {

namespace {
// Points to pixels at 96 dpi: 9 * 96 / 72 = 12, and 10 gives 13.3, rounded to 13.
constexpr int kStoppedButtonPixels = 12; // 9 points
constexpr int kRunningButtonPixels = 13; // 10 points

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette pal = widget->palette();
    // Labels draw with WindowText and buttons with ButtonText; setting both serves either.
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::ButtonText, colour);
    widget->setPalette(pal);
}

void setPixelSize(QWidget* widget, int pixels)
{
    QFont font = widget->font();
    font.setPixelSize(pixels);
    widget->setFont(font);
}
} // namespace

void FurnaceState::attachSamplingTimer(QTimer* timer)
{
    m_samplingTimer = timer;
    // The flag may have changed before the timer existed, so its Tag catches up here.
    cycleFlagChanged();
}

int FurnaceState::RowCount() const
{
    return m_page.log->table().rowCount();
}

void FurnaceState::cycleFlagChanged()
{
    if (m_samplingTimer)
        setTag(m_samplingTimer, counters.cycleUnderWay ? 1 : 0);
}

void FurnaceState::endCycle()
{
    counters.cycleUnderWay = false;
    cycleFlagChanged();
}

void FurnaceState::setAutoSavePending(bool pending)
{
    m_autoSavePending = pending;
    // The tick that asks for the export comes from a running timer.
    if (pending)
        m_resumesAfterExport = true;
    setTag(m_page.autoSave, pending ? 1 : 0);
}

bool FurnaceState::releaseTicks()
{
    m_ticksHeld = false;
    // Reads and clears in one step, so an owed tick is reported once.
    return std::exchange(m_tickOwed, false);
}

bool FurnaceState::takeTick()
{
    if (!m_ticksHeld)
        return true;
    // A flag, not a count: three ticks during one hold leave one owed.
    m_tickOwed = true;
    return false;
}

void FurnaceState::setStopwatchRunning(bool running)
{
    m_stopwatchRunning = running;
    setTag(m_page.timerButton, running ? 1 : 0);
    for (QLabel* text : {m_page.seconds, m_page.minutes, m_page.hours})
        setTextColour(text, running ? palette::clLime : palette::clGreen);
    setTextColour(m_page.timerButton, running ? palette::clYellow : palette::clActiveCaption);
    setPixelSize(m_page.timerButton, running ? kRunningButtonPixels : kStoppedButtonPixels);
}

void FurnaceState::showElapsed()
{
    m_page.seconds->setText(ElapsedCounter::text(elapsed.ElapsedSec));
    m_page.minutes->setText(ElapsedCounter::text(elapsed.ElapsedMin));
    m_page.hours->setText(ElapsedCounter::text(elapsed.ElapsedHour));
}

} // namespace zel
