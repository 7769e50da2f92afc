// Idle CPU of the console sampling all four furnaces once a second, without
// instruments, against bench_idle_reference, the least Qt program that shows
// the same. Both run at the same time, each in a folder of its own, so that
// the machine's load weighs on both alike; each round measures both over the
// same seconds, after a warm-up. Prints the median over the rounds of each
// program's CPU (% of one core, from /proc/<pid>/stat) and their ratio, and
// the console's threads (from their schedstat, in nanoseconds). Asserts
// nothing.
//
//   bench_idle [--rounds N] [--seconds N] [--warm-up N] [--console PATH]
//   (PATH: another build of the console)

#include "BenchFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

constexpr double kTarget = 1.2;

// utime + stime of the whole process, every thread that ever ran included.
double processCpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

// Each live thread's time on a CPU, by name, in seconds.
QMap<QString, double> threadCpuSecondsOf(qint64 pid)
{
    QMap<QString, double> seconds;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
        QFile schedstat(tasks + u'/' + task + QStringLiteral("/schedstat"));
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromLocal8Bit(comm.readAll().trimmed());
        seconds[name] += schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return seconds;
}

struct Program
{
    Program(const char* programName, QString programPath)
        : name(programName), path(std::move(programPath))
    {}

    const char* name;
    QString path;
    std::unique_ptr<QuietFolder> folder;
    std::unique_ptr<QProcess> process;
    std::vector<double> percent;
    QMap<QString, std::vector<double>> threadPercent;
    double cpuBefore = 0;
    QMap<QString, double> threadsBefore;
};

void start(Program& program)
{
    program.folder = std::make_unique<QuietFolder>();
    program.process = std::make_unique<QProcess>();
    program.process->setWorkingDirectory(program.folder->path());
    program.process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    program.process->setStandardErrorFile(QProcess::nullDevice());
    program.process->start(program.path, {});
    if (!program.process->waitForStarted(30000))
        std::fprintf(stderr, "warning: %s did not start\n", program.name);
}

void stop(Program& program)
{
    program.process->terminate();
    if (!program.process->waitForFinished(30000)) {
        program.process->kill();
        program.process->waitForFinished(30000);
    }
    program.process.reset();
    program.folder.reset();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = qMax(1, intArgumentAfter("--rounds", 5));
    const int seconds = qMax(1, intArgumentAfter("--seconds", 30));
    const int warmUp = qMax(0, intArgumentAfter("--warm-up", 5));
    const QString consolePath = argumentAfter("--console", QStringLiteral(ZEL_CONSOLE_PATH));
    // Both draw on the offscreen platform unless told otherwise, with the
    // same texts on every machine.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");

    Program console{"console", consolePath};
    Program reference{"reference", QStringLiteral(ZEL_IDLE_REFERENCE_PATH)};
    Program* programs[] = {&console, &reference};
    std::vector<double> ratios;

    for (int round = 0; round < rounds; ++round) {
        for (Program* program : programs)
            start(*program);
        QThread::sleep(unsigned(warmUp));
        QElapsedTimer wall;
        wall.start();
        for (Program* program : programs) {
            program->cpuBefore = processCpuSecondsOf(program->process->processId());
            program->threadsBefore = threadCpuSecondsOf(program->process->processId());
        }
        QThread::sleep(unsigned(seconds));
        const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
        for (Program* program : programs) {
            const qint64 pid = program->process->processId();
            program->percent.push_back(100.0 * (processCpuSecondsOf(pid) - program->cpuBefore) /
                                       wallSeconds);
            const QMap<QString, double> after = threadCpuSecondsOf(pid);
            for (auto it = after.begin(); it != after.end(); ++it)
                program->threadPercent[it.key()].push_back(
                    100.0 * (it.value() - program->threadsBefore.value(it.key())) / wallSeconds);
        }
        for (Program* program : programs)
            stop(*program);
        ratios.push_back(console.percent.back() / reference.percent.back());
        std::printf("round %d: console %.2f %%, reference %.2f %%\n", round + 1,
                    console.percent.back(), reference.percent.back());
        std::fflush(stdout);
    }

    std::printf("Idle CPU sampling four furnaces at 1 s (%d rounds of %d s; %% of one core)\n",
                rounds, seconds);
    for (Program* program : programs) {
        std::printf("%-10s %6.2f  by thread:", program->name, median(program->percent));
        for (auto it = program->threadPercent.begin(); it != program->threadPercent.end(); ++it)
            std::printf(" %s=%.2f", qPrintable(it.key()), median(it.value()));
        std::printf("\n");
    }
    // The ratio of each round, both measured over the same seconds.
    const double ratio = median(ratios);
    std::printf("console_over_reference=%.2f (target <= %.1f): %s\n", ratio, kTarget,
                ratio <= kTarget ? "met" : "NOT met");
    return 0;
}
