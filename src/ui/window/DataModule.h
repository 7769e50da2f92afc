#pragma once

#include "ui/furnace/FurnaceState.h"

#include <QObject>
#include <QVector>

#include <array>
#include <atomic>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QSerialPort;
class QTimer;
class QWidget;

namespace zel {

class Clock;
class LiveInstruments;
class SaveDialog;

// The parts of the console without a place of their own on the screen: the
// menu, the timers, the save dialog and the serial-port settings; and the
// handlers the timers and the menu drive. It knows the window only as a
// widget: the parent of its dialog, what the Exit item closes, and where the
// live instruments look up their readouts by name; the furnaces it knows by
// their shared state.
class TDModule : public QObject
{
    Q_OBJECT
public:
    // `closing` is the window's flag: once it is set, ticks log nothing.
    TDModule(QWidget& window, Furnaces& furnaces, const std::atomic<bool>& closing,
             const QString& workDir, const Clock& clock, QObject* parent = nullptr);
    ~TDModule() override;

    QMenuBar* MainMenu1 = nullptr;
    QVector<QSerialPort*> serialPorts;
    std::array<QTimer*, kFurnaceCount> samplingTimers{}; // F1_Timer .. F4_Timer
    SaveDialog* SaveDialog1 = nullptr;
    QTimer* Timer1 = nullptr;

    QTimer* samplingTimer(int furnaceNo) const { return samplingTimers[furnaceNo - 1]; }
    FurnaceState& furnace(int furnaceNo) { return m_furnaces[size_t(furnaceNo - 1)]; }
    QAction* autoSaveMenuItem(int furnaceNo) const { return m_autoSaveItems[furnaceNo - 1]; }

    // The one sampler procedure the four tick handlers share.
    void sampleFurnace(int furnaceNo);
    // The readouts an instruments file in the working directory makes live;
    // none without the file.
    LiveInstruments* liveInstruments() const { return m_live.get(); }

signals:
    // A row the sampler has just added to the furnace's data view.
    void rowLogged(int furnaceNo, const zel::SampleTick& tick);

public slots:
    void F1_TimerTimer() { sampleFurnace(1); }
    void F2_TimerTimer() { sampleFurnace(2); }
    void F3_TimerTimer() { sampleFurnace(3); }
    void F4_TimerTimer() { sampleFurnace(4); }
    void Timer1Timer();
    void Furnace11Click();

private:
    void buildMenu();
    // Only with an instruments file: its lines' window, and later others.
    void buildInstrumentsMenu();
    void showLinesWindow();
    void showHistoryWindow();
    QTimer* makeTimer(const char* name, bool enabled);

    QWidget& m_window;
    Furnaces& m_furnaces;
    const std::atomic<bool>& m_closing;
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
