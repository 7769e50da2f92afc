#include "DataModule.h"

#include "ui/chart/TrendChart.h"
#include "ui/export/SaveDialog.h"
#include "ui/furnace/FurnacePage.h"
#include "ui/instruments/LiveInstruments.h"
#include "ui/safety/ErrorBox.h"
#include "ui/widgets/LogTableModel.h"
#include "ui/widgets/Tag.h"
#include "ui/window/SerialPortSet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

namespace zel {

namespace {
constexpr int kTimerIntervalMs = 1000;
} // namespace

void setTimerEnabled(QTimer* timer, bool enabled)
{
    if (enabled && !timer->isActive())
        timer->start();
    else if (!enabled && timer->isActive())
        timer->stop();
}

void setTimerInterval(QTimer* timer, int intervalMs)
{
    // QTimer restarts its count when the interval of a running timer changes.
    if (timer->interval() != intervalMs)
        timer->setInterval(intervalMs);
}

TDModule::TDModule(QWidget& window, Furnaces& furnaces, const std::atomic<bool>& closing,
                   const QString& workDir, const Clock& clock, QObject* parent)
    : QObject(parent), m_window(window), m_furnaces(furnaces), m_closing(closing), m_clock(clock)
{
    setObjectName(QStringLiteral("DModule"));
    buildMenu();
    serialPorts = createSerialPorts(this);
    samplingTimers[0] = makeTimer("F1_Timer", true);
    SaveDialog1 = new SaveDialog(m_window, this);
    samplingTimers[1] = makeTimer("F2_Timer", true);
    samplingTimers[2] = makeTimer("F3_Timer", true);
    samplingTimers[3] = makeTimer("F4_Timer", true);
    Timer1 = makeTimer("Timer1", false);
    for (int n = 1; n <= kFurnaceCount; ++n)
        furnace(n).attachSamplingTimer(samplingTimer(n));

    connect(samplingTimers[0], &QTimer::timeout, this, &TDModule::F1_TimerTimer);
    connect(samplingTimers[1], &QTimer::timeout, this, &TDModule::F2_TimerTimer);
    connect(samplingTimers[2], &QTimer::timeout, this, &TDModule::F3_TimerTimer);
    connect(samplingTimers[3], &QTimer::timeout, this, &TDModule::F4_TimerTimer);
    connect(Timer1, &QTimer::timeout, this, &TDModule::Timer1Timer);
    m_live = LiveInstruments::startFrom(workDir, m_window, m_clock);
    if (m_live)
        buildInstrumentsMenu();
}

TDModule::~TDModule()
{
    // The instrument thread ends first, every line closed, while the
    // readouts it reports to still exist.
    m_live.reset();
    // The timers go with the module; the window outlives it.
    for (FurnaceState& state : m_furnaces)
        state.attachSamplingTimer(nullptr);
}

QTimer* TDModule::makeTimer(const char* name, bool enabled)
{
    auto* timer = new QTimer(this);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(kTimerIntervalMs);
    // A coarse timer may fire up to 5 % early and snaps to whole seconds:
    // ticks must come one full interval apart.
    timer->setTimerType(Qt::PreciseTimer);
    setTag(timer, 0);
    if (enabled)
        timer->start();
    return timer;
}

void TDModule::buildMenu()
{
    MainMenu1 = new QMenuBar;
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // The menu bar keeps the desktop's own light look, not the window's black.
    MainMenu1->setPalette(QApplication::style()->standardPalette());
    MainMenu1->setAutoFillBackground(true);

    QMenu* file = MainMenu1->addMenu(QStringLiteral("파 일"));
    file->setObjectName(QStringLiteral("N1"));
    file->menuAction()->setObjectName(QStringLiteral("N1"));
    for (int n = 1; n <= kFurnaceCount; ++n) {
        QAction* item = file->addAction(QStringLiteral("Furnace %1 Save to Excel").arg(n));
        item->setObjectName(QStringLiteral("Furnace%1SavetoExcel1").arg(n));
        setTag(item, 0);
        // Same as the furnace's Save To Excel button: a manual export.
        connect(item, &QAction::triggered, this,
                [this, n] { furnace(n).page().saveToExcel->click(); });
    }
    QAction* separator = file->addSeparator();
    separator->setObjectName(QStringLiteral("N3"));
    QAction* exit = file->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("Exit1"));
    connect(exit, &QAction::triggered, &m_window, &QWidget::close);

    QMenu* autoSave = MainMenu1->addMenu(QStringLiteral("자동저장"));
    autoSave->setObjectName(QStringLiteral("N4"));
    autoSave->menuAction()->setObjectName(QStringLiteral("N4"));
    // Written out whole: a pattern "Furnace%11" would read "%11" as one placeholder.
    static constexpr const char* autoSaveNames[kFurnaceCount] = {"Furnace11", "Furnace21",
                                                                 "Furnace31", "Furnace41"};
    for (int n = 1; n <= kFurnaceCount; ++n) {
        QAction* item = autoSave->addAction(QStringLiteral("Furnace %1").arg(n));
        item->setObjectName(QString::fromLatin1(autoSaveNames[n - 1]));
        item->setCheckable(true); // toggles itself before the handler runs
        item->setChecked(true);
        setTag(item, n);
        connect(item, &QAction::triggered, this, &TDModule::Furnace11Click);
        m_autoSaveItems[n - 1] = item;
    }

    // Help has no items: a plain entry in the bar that opens nothing.
    QAction* help = MainMenu1->addAction(QStringLiteral("도움"));
    help->setObjectName(QStringLiteral("N2"));
}

void TDModule::buildInstrumentsMenu()
{
    // Keyboard mnemonics, so an operator reaches the windows without the mouse.
    auto* instruments = new QMenu(QStringLiteral("&Instruments"), MainMenu1);
    instruments->setObjectName(QStringLiteral("MenuInstruments"));
    instruments->menuAction()->setObjectName(QStringLiteral("MenuInstruments"));
    // Ahead of Help, which ends the bar.
    MainMenu1->insertMenu(MainMenu1->findChild<QAction*>(QStringLiteral("N2")), instruments);
    QAction* lines = instruments->addAction(QStringLiteral("&Lines…"));
    lines->setObjectName(QStringLiteral("MenuLines"));
    connect(lines, &QAction::triggered, this, &TDModule::showLinesWindow);
    if (m_live->historyWindow()) {
        QAction* history = instruments->addAction(QStringLiteral("&History…"));
        history->setObjectName(QStringLiteral("MenuHistory"));
        connect(history, &QAction::triggered, this, &TDModule::showHistoryWindow);
    }
    // Only where some readout has limits: elsewhere the menu stays as it was.
    if (AlarmCentre* alarms = m_live->alarms()) {
        QAction* entry = instruments->addAction(QStringLiteral("&Alarms…"));
        entry->setObjectName(QStringLiteral("MenuAlarms"));
        alarms->attachMenu(instruments, entry);
    }
}

void TDModule::showLinesWindow()
{
    LinesWindow* window = m_live->linesWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void TDModule::showHistoryWindow()
{
    HistoryWindow* window = m_live->historyWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void TDModule::Furnace11Click()
{
    auto* item = qobject_cast<QAction*>(sender());
    const int n = tagOf(item);
    if (n < 1 || n > kFurnaceCount)
        return;
    furnace(n).page().autoSave->setChecked(item->isChecked());
}

void TDModule::Timer1Timer()
{
    for (FurnaceState& state : m_furnaces) {
        if (!state.stopwatchRunning())
            continue;
        state.elapsed.tick();
        state.showElapsed();
    }
}

void TDModule::sampleFurnace(int furnaceNo)
{
    // Once the close is decided, its rows are saved or let go: a row logged
    // after that would be lost without a word.
    if (m_closing)
        return;
    FurnaceState& state = furnace(furnaceNo);
    // Its export is being finished: the tick runs once that is done.
    if (!state.takeTick())
        return;
    FurnacePage& page = state.page();

    SampleInputs inputs{page.lowVacuum->text(), page.highVacuum->text(),
                        page.autoSaveThreshold->text(), page.autoSave->isChecked()};
    if (m_live)
        inputs.live = m_live->sampleInputs(furnaceNo);
    inputs.RowCount = state.RowCount();
    const SampleTick tick = runSampleTick(state.counters, inputs, m_clock);
    state.cycleFlagChanged();

    if (tick.rowLogged) {
        page.log->appendRow(tick.rowNumber, tick.loggedAt, tick.rowTexts);
        emit rowLogged(furnaceNo, tick);
    }
    page.chart->showSample(tick);
    if (tick.autoSaveTriggered) {
        // The click only requests the export; it runs once this tick is over.
        state.setAutoSavePending(true);
        setTimerEnabled(state.samplingTimer(), false);
        page.saveToExcel->click();
    }

    // Told where it arises, not thrown through the timer's signal: the same
    // failure comes back every tick, so the box must leave the window usable.
    if (tick.error)
        ErrorBox::standard().reportRecurring(tick.error->message);
}

} // namespace zel
