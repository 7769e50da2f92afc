// Time from process start to the first painted frame of the console's window,
// against a bare QWidget window of the same size. Each program is started
// afresh, in turn, several times, with FirstPaintHook preloaded to note the
// frame; the console runs in an empty folder of its own. Prints the medians
// in milliseconds and their ratio. Asserts nothing. Uses the platform of
// QT_QPA_PLATFORM (offscreen when unset) or the display of DISPLAY.
//
//   bench_first_paint [--runs N] [--console PATH]   (PATH: another build of the console)

#include "BenchFigures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr double kTarget = 2.0;

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct FirstFrame
{
    double ms = -1;
    int width = 0;
    int height = 0;
};

FirstFrame firstFrame(const QString& program, const QStringList& arguments)
{
    QTemporaryDir folder;
    const QString note = folder.filePath(QStringLiteral("first-paint"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZEL_FIRST_PAINT_HOOK));
    environment.insert(QStringLiteral("ZEL_FIRST_PAINT_FILE"), note);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    FirstFrame frame;
    const qint64 started = monotonicNs();
    process.start(program, arguments);
    const QDeadlineTimer deadline(60000);
    QByteArray written;
    while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        QFile file(note);
        if (file.open(QIODevice::ReadOnly) && (written = file.readAll()).endsWith('\n'))
            break;
        QThread::usleep(500);
    }
    const bool ended = process.state() == QProcess::NotRunning;
    process.kill();
    process.waitForFinished(30000);
    const QList<QByteArray> fields = written.trimmed().split(' ');
    if (fields.size() == 3) {
        frame.ms = double(fields[0].toLongLong() - started) / 1e6;
        frame.width = fields[1].toInt();
        frame.height = fields[2].toInt();
    } else {
        std::fprintf(stderr, "warning: no first frame from %s (%s)\n", qPrintable(program),
                     ended ? qPrintable(QStringLiteral("it ended with %1").arg(process.exitCode()))
                           : "none within a minute");
    }
    return frame;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 15;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < args.size())
        runs = qMax(1, args[at + 1].toInt());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");

    QString console = QStringLiteral(ZEL_CONSOLE_PATH);
    if (const qsizetype at = args.indexOf(QStringLiteral("--console"));
        at > 0 && at + 1 < args.size())
        console = args[at + 1];
    const QString bare = QStringLiteral(ZEL_FIRST_PAINT_BARE_PATH);
    // A first run of each loads the libraries and fonts into the page cache,
    // as they are on a console that has run before; it also gives the size.
    const FirstFrame sized = firstFrame(console, {});
    const QStringList bareSize = {QString::number(sized.width), QString::number(sized.height)};
    firstFrame(bare, bareSize);

    std::vector<double> consoleMs;
    std::vector<double> bareMs;
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        // In turn, so that a busy moment of the machine weighs on both.
        const FirstFrame ours = firstFrame(console, {});
        const FirstFrame plain = firstFrame(bare, bareSize);
        if (ours.ms < 0 || plain.ms < 0)
            continue;
        consoleMs.push_back(ours.ms);
        bareMs.push_back(plain.ms);
        ratios.push_back(ours.ms / plain.ms);
    }
    std::printf("window=%dx%d runs=%d\n", sized.width, sized.height, int(consoleMs.size()));
    std::printf("console_first_paint_ms=%.1f\n", median(consoleMs));
    std::printf("bare_window_first_paint_ms=%.1f\n", median(bareMs));
    const double ratio = median(ratios);
    std::printf("console_over_bare=%.2f (target <= %.1f): %s\n", ratio, kTarget,
                ratio <= kTarget ? "met" : "NOT met");
    return 0;
}
