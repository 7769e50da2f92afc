/*
 * Switches a furnace's stopwatch on and off, resets it and shows its time. The tag of the timer
 * button is the running state, 1 for running and 0 for stopped, and colours and font size are set
 * along with it. Timer1 is shared by the furnaces, so starting any stopwatch enables it, and
 * stopping one disables it only when no other button is tagged as running.
 */
#include "ui/window/MainForm.h"

#include "core/time/ElapsedCounter.h"
#include "ui/window/Palette.h"
#include "ui/window/Tag.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace zel {

namespace {
// Converted at 96 dots per inch: 9 * 96 / 72 = 12, and 10 points give 13.3, cut to 13.
constexpr int kStoppedButtonPixels = 12; // 9 points
constexpr int kRunningButtonPixels = 13; // 10 points

// Labels draw their text with WindowText and buttons with ButtonText; setting both roles lets one
// function serve both.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette pal = widget->palette();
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

void TForm1::toggleStopwatch(int furnaceNo)
{
    if (!m_dataModule)
        return;
    FurnacePage& page = furnacePage(furnaceNo);
    QLabel* texts[] = {page.seconds, page.minutes, page.hours};
    if (tagOf(page.timerButton) == 1) {
        setTag(page.timerButton, 0);
        for (QLabel* text : texts)
            setTextColour(text, palette::clGreen);
        setTextColour(page.timerButton, palette::clActiveCaption);
        setPixelSize(page.timerButton, kStoppedButtonPixels);
        bool anotherRuns = false;
        for (int n = 1; n <= kFurnaceCount; ++n)
            anotherRuns |= n != furnaceNo && tagOf(furnacePage(n).timerButton) != 0;
        if (!anotherRuns)
            setTimerEnabled(m_dataModule->Timer1, false);
    } else {
        setTag(page.timerButton, 1);
        for (QLabel* text : texts)
            setTextColour(text, palette::clLime);
        setTextColour(page.timerButton, palette::clYellow);
        setPixelSize(page.timerButton, kRunningButtonPixels);
        setTimerEnabled(m_dataModule->Timer1, true);
    }
}

void TForm1::F1_Reset_SBClick()
{
    // This tag counts from 0: tag 2 resets elapsed[2] and redraws furnace 3.
    const int tag = tagOf(sender());
    if (tag < 0 || tag >= kFurnaceCount || !m_dataModule)
        return;
    ElapsedCounter& counter = m_dataModule->elapsed[tag];
    counter.reset();
    showElapsed(tag + 1, counter);
}

void TForm1::showElapsed(int furnaceNo, const ElapsedCounter& counter)
{
    FurnacePage& page = furnacePage(furnaceNo);
    page.seconds->setText(ElapsedCounter::text(counter.ElapsedSec));
    page.minutes->setText(ElapsedCounter::text(counter.ElapsedMin));
    page.hours->setText(ElapsedCounter::text(counter.ElapsedHour));
}

} // namespace zel
