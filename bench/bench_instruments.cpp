// What live instruments cost the console: the sample tick of all four
// furnaces with every one of their 60 readouts live against the same tick
// without an instruments file, and the process's CPU time while it idles
// at one sample a second, after a warm-up (the history's first batches):
// without instruments, and with every line polled at the default 1000 ms
// and at the fastest 100 ms, side by side in one run.
// The instruments are zel-instrument-sim's on pseudo-terminals; the
// simulator is a process of its own, so its CPU is not the console's.
//
// Each set of runs is made twice: on a quiet machine, and under background
// load. The load stands in for a plant PC that does other work beside the
// console (a second operator program, a virus scan, a copy to the file
// server): one busy process per core at the console's own priority (nice 0,
// --load-nice to change it), so that the console's threads share every core
// and wake on caches another program has filled. The machine's load average
// is printed with each condition; another user's work shows there too.
//
// CPU is per thread from /proc's schedstat (nanoseconds), the whole process
// from its CPU clock. --repeat runs every set that many times, one run of
// each configuration after the other, and prints the medians. Prints
// figures; asserts nothing.
//
//   bench_instruments [--ticks N] [--warm-up-s N] [--idle-s N] [--repeat N]
//                     [--load quiet|loaded|both] [--load-nice N]
//                     [--configs none,1000,1000-nohistory,100]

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
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <memory>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zel;

namespace {

// What each live thread has used so far, by name; the main thread is "main".
struct ThreadUse
{
    double cpuSeconds = 0; // from its schedstat
    double wakeUps = 0;    // its voluntary context switches: sleeps the event loop woke from
};

QMap<QString, ThreadUse> threadUse()
{
    QMap<QString, ThreadUse> use;
    const QString self = QString::number(getpid());
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
        QFile schedstat(tasks + u'/' + task + QStringLiteral("/schedstat"));
        QFile status(tasks + u'/' + task + QStringLiteral("/status"));
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly) ||
            !status.open(QIODevice::ReadOnly))
            continue;
        const QString name = task == self ? QStringLiteral("main")
                                          : QString::fromLocal8Bit(comm.readAll().trimmed());
        ThreadUse& thread = use[name];
        thread.cpuSeconds += schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                thread.wakeUps += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
        }
    }
    return use;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QStringLiteral("%1 %2 %3")
        .arg(QString::fromLatin1(fields.value(0)), QString::fromLatin1(fields.value(1)),
             QString::fromLatin1(fields.value(2)));
}

// Busy processes, one per core, for as long as this lives. Forked children
// that only spin, so nothing of Qt runs in them.
class BackgroundLoad
{
public:
    BackgroundLoad(int processes, int niceness)
    {
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // Gone with the bench, however it ends.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (niceness != 0)
                    setpriority(PRIO_PROCESS, 0, niceness);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                m_children.push_back(pid);
        }
    }
    ~BackgroundLoad()
    {
        for (const pid_t pid : m_children)
            kill(pid, SIGKILL);
        for (const pid_t pid : m_children)
            waitpid(pid, nullptr, 0);
    }
    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;

private:
    std::vector<pid_t> m_children;
};

struct Figures
{
    double tickMedianMs = 0;
    double tickP90Ms = 0;
    double idleCpuPercent = 0;
    QMap<QString, double> threadPercent;
    QMap<QString, double> threadWakeUps; // per second
    double requestsPerSecond = 0;        // the I/O thread's, answered or missed
    int liveReadouts = 0;
};

// One console in a folder of its own, instruments or not.
// pollMs 0: no instruments file. history false: the file says [history] database=none.
Figures measure(ZelApplication& app, int pollMs, int ticks, int warmUpSeconds, int idleSeconds,
                bool history)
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
    // Measured after a warm-up, as a console runs for hours: the history's
    // first batches read what the store holds and lay out its new file.
    clock.runFreely();
    for (QTimer* t : dm->samplingTimers)
        t->start();
    {
        QEventLoop warm;
        QTimer::singleShot(warmUpSeconds * 1000, &warm, &QEventLoop::quit);
        warm.exec();
    }
    InstrumentThread* io = dm->liveInstruments() ? dm->liveInstruments()->thread() : nullptr;
    const int requestsBefore = io ? io->requestsDone() : 0;
    const double cpuBefore = processCpuSeconds();
    const QMap<QString, ThreadUse> threadsBefore = threadUse();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wallSeconds = double(wall.elapsed()) / 1000.0;
    figures.idleCpuPercent = 100.0 * (processCpuSeconds() - cpuBefore) / wallSeconds;
    const QMap<QString, ThreadUse> threadsAfter = threadUse();
    for (auto it = threadsAfter.begin(); it != threadsAfter.end(); ++it) {
        const ThreadUse before = threadsBefore.value(it.key());
        figures.threadPercent[it.key()] =
            100.0 * (it->cpuSeconds - before.cpuSeconds) / wallSeconds;
        figures.threadWakeUps[it.key()] = (it->wakeUps - before.wakeUps) / wallSeconds;
    }
    if (io)
        figures.requestsPerSecond = (io->requestsDone() - requestsBefore) / wallSeconds;

    app.releaseForms();
    if (live) {
        simulator.terminate();
        simulator.waitForFinished(30000);
    }
    QDir::setCurrent(previous);
    return figures;
}

// The median of each figure over the repeated runs of one configuration.
Figures medianOf(const std::vector<Figures>& runs)
{
    Figures m;
    std::vector<double> median_, p90, idle, requests;
    QMap<QString, std::vector<double>> threads, wakeUps;
    for (const Figures& f : runs) {
        median_.push_back(f.tickMedianMs);
        p90.push_back(f.tickP90Ms);
        idle.push_back(f.idleCpuPercent);
        requests.push_back(f.requestsPerSecond);
        for (auto it = f.threadPercent.begin(); it != f.threadPercent.end(); ++it)
            threads[it.key()].push_back(it.value());
        for (auto it = f.threadWakeUps.begin(); it != f.threadWakeUps.end(); ++it)
            wakeUps[it.key()].push_back(it.value());
        m.liveReadouts = f.liveReadouts;
    }
    m.tickMedianMs = median(median_);
    m.tickP90Ms = median(p90);
    m.idleCpuPercent = median(idle);
    m.requestsPerSecond = median(requests);
    for (auto it = threads.begin(); it != threads.end(); ++it)
        m.threadPercent[it.key()] = median(it.value());
    for (auto it = wakeUps.begin(); it != wakeUps.end(); ++it)
        m.threadWakeUps[it.key()] = median(it.value());
    return m;
}

struct Config
{
    const char* key;  // as --configs names it
    const char* name; // as printed
    int pollMs;
    bool history;
    double idleTarget; // of the ratio to the console without instruments; 0: none
};

constexpr Config kConfigs[] = {{"none", "no instruments.ini", 0, true, 0},
                               {"1000", "simulator, 1000 ms", 1000, true, 1.5},
                               {"1000-nohistory", "1000 ms, no history", 1000, false, 1.5},
                               {"100", "simulator, 100 ms", 100, true, 3.0}};

struct Condition
{
    QString name;
    QMap<QString, Figures> figures; // by the configuration's key
};

// Runs every chosen configuration `repeat` times and prints their figures.
Condition runCondition(ZelApplication& app, const QString& name, const QStringList& chosen,
                       int ticks, int warmUpSeconds, int idleSeconds, int repeat)
{
    Condition condition{name, {}};
    std::printf("== %s (load average before: %s)\n", qPrintable(name), qPrintable(loadAverage()));
    std::fflush(stdout);
    QMap<QString, std::vector<Figures>> runs;
    for (int r = 0; r < repeat; ++r) {
        for (const Config& config : kConfigs) {
            if (chosen.contains(QLatin1String(config.key)))
                runs[QLatin1String(config.key)].push_back(
                    measure(app, config.pollMs, ticks, warmUpSeconds, idleSeconds, config.history));
        }
    }
    for (auto it = runs.begin(); it != runs.end(); ++it)
        condition.figures[it.key()] = medianOf(it.value());
    const QMap<QString, Figures>& f = condition.figures;

    std::printf("Sample tick of all four furnaces (%d ticks; ms)\n", ticks);
    std::printf("%-22s %8s %10s %8s\n", "", "live", "median_ms", "p90_ms");
    for (const Config& config : kConfigs) {
        if (!f.contains(QLatin1String(config.key)))
            continue;
        const Figures& run = f[QLatin1String(config.key)];
        std::printf("%-22s %8d %10.3f %8.3f\n", config.name, run.liveReadouts, run.tickMedianMs,
                    run.tickP90Ms);
    }
    if (f.contains(QStringLiteral("none")) && f.contains(QStringLiteral("1000"))) {
        const double tickRatio = f["1000"].tickMedianMs / f["none"].tickMedianMs;
        std::printf("tick ratio live/none: %.2f (target <= 1.2): %s\n", tickRatio,
                    tickRatio <= 1.2 ? "met" : "NOT met");
    }
    std::printf("\nIdle CPU of the console at one sample a second (%d s after %d s%s; %% of one "
                "core)\n",
                idleSeconds, warmUpSeconds,
                repeat > 1 ? qPrintable(QStringLiteral(", median of %1").arg(repeat)) : "");
    for (const Config& config : kConfigs) {
        if (!f.contains(QLatin1String(config.key)))
            continue;
        const Figures& run = f[QLatin1String(config.key)];
        std::printf("%-22s %8.2f  by thread:", config.name, run.idleCpuPercent);
        for (auto it = run.threadPercent.begin(); it != run.threadPercent.end(); ++it)
            std::printf(" %s %.2f", qPrintable(it.key()), it.value());
        std::printf("\n");
    }
    // How often each thread wakes, and what one request of a line costs the I/O thread.
    std::printf("Wake-ups a second by thread; the I/O thread's requests\n");
    for (const Config& config : kConfigs) {
        if (!f.contains(QLatin1String(config.key)))
            continue;
        const Figures& run = f[QLatin1String(config.key)];
        std::printf("%-22s", config.name);
        for (auto it = run.threadWakeUps.begin(); it != run.threadWakeUps.end(); ++it)
            std::printf(" %s %.0f", qPrintable(it.key()), it.value());
        if (run.requestsPerSecond > 0) {
            const QString io = QStringLiteral("InstrumentThrea");
            std::printf("; %.0f requests/s: %.1f us CPU, %.2f wake-ups each", run.requestsPerSecond,
                        run.threadPercent.value(io) * 1e4 / run.requestsPerSecond,
                        run.threadWakeUps.value(io) / run.requestsPerSecond);
        }
        std::printf("\n");
    }
    if (f.contains(QStringLiteral("none"))) {
        for (const Config& config : kConfigs) {
            if (config.idleTarget == 0 || !f.contains(QLatin1String(config.key)))
                continue;
            const double ratio =
                f[QLatin1String(config.key)].idleCpuPercent / f["none"].idleCpuPercent;
            std::printf("idle ratio %s / none: %.2f (target <= %.1f): %s\n", config.name, ratio,
                        config.idleTarget, ratio <= config.idleTarget ? "met" : "NOT met");
        }
    }
    // The run history (history.sqlite, on by default) against database=none.
    if (f.contains(QStringLiteral("1000")) && f.contains(QStringLiteral("1000-nohistory"))) {
        const double historyTick = f["1000"].tickMedianMs / f["1000-nohistory"].tickMedianMs;
        const double historyIdle = f["1000"].idleCpuPercent / f["1000-nohistory"].idleCpuPercent;
        std::printf("history on / off at 1000 ms: tick %.2f, idle CPU %.2f (target <= 1.1): %s\n",
                    historyTick, historyIdle,
                    historyTick <= 1.1 && historyIdle <= 1.1 ? "met" : "NOT met");
    }
    std::printf("\n");
    std::fflush(stdout);
    return condition;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ZelApplication app(argc, argv);
    const int ticks = intArgumentAfter("--ticks", 300);
    const int idleSeconds = intArgumentAfter("--idle-s", 20);
    const int warmUpSeconds = intArgumentAfter("--warm-up-s", 10);
    const int repeat = std::max(1, intArgumentAfter("--repeat", 1));
    const QString load = argumentAfter("--load", QStringLiteral("both"));
    const int loadNice = intArgumentAfter("--load-nice", 0);
    const QStringList chosen =
        argumentAfter("--configs", QStringLiteral("none,1000,1000-nohistory,100")).split(u',');
    const int cores = QThread::idealThreadCount();

    std::vector<Condition> conditions;
    if (load != QLatin1String("loaded"))
        conditions.push_back(runCondition(app, QStringLiteral("quiet"), chosen, ticks,
                                          warmUpSeconds, idleSeconds, repeat));
    if (load != QLatin1String("quiet")) {
        const BackgroundLoad busy(cores, loadNice);
        conditions.push_back(runCondition(
            app, QStringLiteral("loaded: %1 busy processes at nice %2").arg(cores).arg(loadNice),
            chosen, ticks, warmUpSeconds, idleSeconds, repeat));
    }

    // The targets side by side: live instruments against none, each condition.
    std::printf("Idle CPU ratio live / none%*s %10s %10s\n", 24, "", "1000 ms", "100 ms");
    for (const Condition& c : conditions) {
        const QMap<QString, Figures>& f = c.figures;
        auto ratio = [&f](const char* key) {
            return f.contains(QStringLiteral("none")) && f.contains(QLatin1String(key))
                       ? QString::number(f[QLatin1String(key)].idleCpuPercent /
                                             f["none"].idleCpuPercent,
                                         'f', 2)
                       : QStringLiteral("-");
        };
        std::printf("%-50s %10s %10s\n", qPrintable(c.name), qPrintable(ratio("1000")),
                    qPrintable(ratio("100")));
    }
    std::printf("(targets: <= 1.5 at 1000 ms, <= 3.0 at 100 ms)\n");
    return 0;
}
