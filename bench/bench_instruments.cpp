// What live instruments cost the console: the sample tick of all four
// furnaces with every one of their 60 readouts live against the same tick
// without an instruments file, and the process's CPU time while it idles
// at one sample a second: without instruments, and with every line polled
// at the default 1000 ms and at the fastest 100 ms, side by side in one run.
// The instruments are zel-instrument-sim's on pseudo-terminals. Prints
// figures; asserts nothing.
//
//   bench_instruments [--ticks N] [--idle-s N]

#include "BenchFigures.h"
#include "SteppedClock.h"
#include "app/ZelApplication.h"
#include "instruments/InstrumentThread.h"
#include "ui/furnace/FurnacePage.h"
#include "ui/instruments/LiveInstruments.h"
#include "ui/window/DataModule.h"
#include "ui/window/MainForm.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <memory>
#include <unistd.h>
#include <vector>

using namespace zel;

namespace {

// CPU seconds of each thread of the process, by thread name.
QMap<QString, double> threadCpuSeconds()
{
    QMap<QString, double> seconds;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        const QString name = QString::fromLocal8Bit(line.mid(open + 1, close - open - 1));
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        seconds[name] += (fields.value(11).toDouble() + fields.value(12).toDouble()) / tick;
    }
    return seconds;
}

struct Figures
{
    double tickMedianMs = 0;
    double tickP90Ms = 0;
    double idleCpuPercent = 0;
    QMap<QString, double> threadPercent;
    int liveReadouts = 0;
};

// One console in a folder of its own, instruments or not.
// pollMs 0: no instruments file. history false: the file says [history] database=none.
Figures measure(ZelApplication& app, int pollMs, int ticks, int idleSeconds, bool history = true)
{
    const bool live = pollMs > 0;
    Figures figures;
    const QuietFolder dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QProcess simulator;
    if (live) {
        simulator.setProgram(QStringLiteral(ZEL_SIM_PATH));
        simulator.setArguments({QStringLiteral("--poll-ms"), QString::number(pollMs), dir.path()});
        simulator.start();
        QByteArray out;
        const QDeadlineTimer deadline(30000);
        while (!out.contains("ready") && !deadline.hasExpired() &&
               simulator.waitForReadyRead(int(deadline.remainingTime())))
            out += simulator.readAllStandardOutput();
        if (!out.contains("ready"))
            std::fprintf(stderr, "warning: the simulator did not start\n");
        QFile ini(dir.filePath(QStringLiteral("instruments.ini")));
        if (!history &&
            !(ini.open(QIODevice::Append) && ini.write("\n[history]\ndatabase=none\n") > 0))
            std::fprintf(stderr, "warning: the history could not be turned off\n");
    }

    SteppedClock clock(QDateTime(QDate(2026, 12, 16), QTime(8, 30, 0)));
    app.createForms(clock);
    TForm1* form = app.form();
    TDModule* dm = app.dataModule();
    form->dropJournal();
    for (QTimer* t : dm->samplingTimers)
        t->stop();
    for (int n = 1; n <= kFurnaceCount; ++n) {
        form->furnacePage(n).autoSave->setChecked(false);
        form->furnacePage(n).autoSaveThreshold->setText(QStringLiteral("2000000000"));
    }
    form->show();
    if (LiveInstruments* instruments = dm->liveInstruments()) {
        figures.liveReadouts = instruments->liveReadoutCount();
        // Every readout has its first reading before anything is measured.
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() &&
               form->findChild<QLineEdit*>(QStringLiteral("F4_Edit_Z3r"))->text().contains(u'-'))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    // The tick of the four furnaces, each handler alone; the event loop
    // runs between ticks, so the readouts go on changing as at the console.
    std::vector<double> costs;
    for (int i = 0; i < ticks; ++i) {
        clock.advance(1000);
        QElapsedTimer timer;
        timer.start();
        for (int n = 1; n <= kFurnaceCount; ++n)
            dm->sampleFurnace(n);
        costs.push_back(double(timer.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    std::sort(costs.begin(), costs.end());
    figures.tickMedianMs = costs[costs.size() / 2];
    figures.tickP90Ms = costs[costs.size() * 9 / 10];

    // Idle: the four timers at one sample a second, nothing else to do.
    clock.runFreely();
    for (QTimer* t : dm->samplingTimers)
        t->start();
    const double cpuBefore = processCpuSeconds();
    const QMap<QString, double> threadsBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wallSeconds = double(wall.elapsed()) / 1000.0;
    figures.idleCpuPercent = 100.0 * (processCpuSeconds() - cpuBefore) / wallSeconds;
    const QMap<QString, double> threadsAfter = threadCpuSeconds();
    for (auto it = threadsAfter.begin(); it != threadsAfter.end(); ++it)
        figures.threadPercent[it.key()] =
            100.0 * (it.value() - threadsBefore.value(it.key())) / wallSeconds;

    app.releaseForms();
    if (live) {
        simulator.terminate();
        simulator.waitForFinished(30000);
    }
    QDir::setCurrent(previous);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ZelApplication app(argc, argv);
    const int ticks = intArgumentAfter("--ticks", 300);
    const int idleSeconds = intArgumentAfter("--idle-s", 20);

    const Figures without = measure(app, 0, ticks, idleSeconds);
    const Figures slow = measure(app, 1000, ticks, idleSeconds);
    const Figures noHistory = measure(app, 1000, ticks, idleSeconds, false);
    const Figures fast = measure(app, 100, ticks, idleSeconds);
    struct Run
    {
        const char* name;
        const Figures* figures;
        double idleTarget;
    };
    const Run runs[] = {{"no instruments.ini", &without, 0},
                        {"simulator, 1000 ms", &slow, 1.5},
                        {"1000 ms, no history", &noHistory, 1.5},
                        {"simulator, 100 ms", &fast, 3.0}};

    std::printf("Sample tick of all four furnaces (%d ticks; ms)\n", ticks);
    std::printf("%-22s %8s %10s %8s\n", "", "live", "median_ms", "p90_ms");
    for (const Run& run : runs)
        std::printf("%-22s %8d %10.3f %8.3f\n", run.name, run.figures->liveReadouts,
                    run.figures->tickMedianMs, run.figures->tickP90Ms);
    const double tickRatio = slow.tickMedianMs / without.tickMedianMs;
    std::printf("tick ratio live/none: %.2f (target <= 1.2): %s\n\n", tickRatio,
                tickRatio <= 1.2 ? "met" : "NOT met");

    std::printf("Idle CPU of the console at one sample a second (%d s; %% of one core)\n",
                idleSeconds);
    for (const Run& run : runs) {
        std::printf("%-22s %8.2f  by thread:", run.name, run.figures->idleCpuPercent);
        for (auto it = run.figures->threadPercent.begin(); it != run.figures->threadPercent.end();
             ++it)
            std::printf(" %s %.2f", qPrintable(it.key()), it.value());
        std::printf("\n");
    }
    for (const Run& run : runs) {
        if (run.idleTarget == 0)
            continue;
        const double ratio = run.figures->idleCpuPercent / without.idleCpuPercent;
        std::printf("idle ratio %s / none: %.2f (target <= %.1f): %s\n", run.name, ratio,
                    run.idleTarget, ratio <= run.idleTarget ? "met" : "NOT met");
    }
    // The run history (history.sqlite, on by default) against database=none.
    const double historyTick = slow.tickMedianMs / noHistory.tickMedianMs;
    const double historyIdle = slow.idleCpuPercent / noHistory.idleCpuPercent;
    std::printf("history on / off at 1000 ms: tick %.2f, idle CPU %.2f (target <= 1.1): %s\n",
                historyTick, historyIdle,
                historyTick <= 1.1 && historyIdle <= 1.1 ? "met" : "NOT met");
    return 0;
}
