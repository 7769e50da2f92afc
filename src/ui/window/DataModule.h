#pragma once

#include "core/sampling/FurnaceSampler.h"
#include "core/time/ElapsedCounter.h"

#include <QObject>
#include <QVector>

#include <array>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QSerialPort;
class QTimer;

namespace zel {

class Clock;
class LiveInstruments;
class SaveDialog;
class TForm1;

inline constexpr int kFurnaceCount = 4;

// The parts of the console without a place of their own on the screen: the
// menu, the timers, the save dialog, the serial-port settings and the
// per-furnace counters; and the handlers the timers and the menu drive.
class TDModule : public QObject
{
    Q_OBJECT
public:
    TDModule(TForm1& form, const Clock& clock, QObject* parent = nullptr);
    ~TDModule() override;

    QMenuBar* MainMenu1 = nullptr;
    QVector<QSerialPort*> serialPorts;
    std::array<QTimer*, kFurnaceCount> samplingTimers{}; // F1_Timer .. F4_Timer
    SaveDialog* SaveDialog1 = nullptr;
    QTimer* Timer1 = nullptr;

    std::array<FurnaceCounters, kFurnaceCount> furnaceCounters{}; // RowCount, CycleCount, ...
    std::array<ElapsedCounter, kFurnaceCount> elapsed{}; // ElapsedSec, ElapsedMin, ElapsedHour

    QTimer* samplingTimer(int furnaceNo) const { return samplingTimers[furnaceNo - 1]; }
    FurnaceCounters& counters(int furnaceNo) { return furnaceCounters[furnaceNo - 1]; }
    // Ends the furnace's two-minute cycle: the next tick begins a new one.
    void endCycle(int furnaceNo);
    QAction* autoSaveMenuItem(int furnaceNo) const { return m_autoSaveItems[furnaceNo - 1]; }

    // The one sampler procedure the four tick handlers share.
    void sampleFurnace(int furnaceNo);
    // The readouts an instruments file in the working directory makes live;
    // none without the file.
    LiveInstruments* liveInstruments() const { return m_live.get(); }

public slots:
    void F1_TimerTimer() { sampleFurnace(1); }
    void F2_TimerTimer() { sampleFurnace(2); }
    void F3_TimerTimer() { sampleFurnace(3); }
    void F4_TimerTimer() { sampleFurnace(4); }
    void Timer1Timer();
    void Furnace11Click();

private:
    void buildMenu();
    // The timer's Tag shows the cycle flag of the counters, which hold it.
    void mirrorCycleFlag(int furnaceNo);
    QTimer* makeTimer(const char* name, bool enabled);

    TForm1& m_form;
    const Clock& m_clock;
    std::array<QAction*, kFurnaceCount> m_autoSaveItems{};
    std::unique_ptr<LiveInstruments> m_live;
};

// Setting a timer's Enabled or Interval to the value it already has changes
// nothing, not even the phase: picking the running interval again must not
// put off the next tick.
void setTimerEnabled(QTimer* timer, bool enabled);
void setTimerInterval(QTimer* timer, int intervalMs);

} // namespace zel
