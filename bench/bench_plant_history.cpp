// A plant's consoles sending their run history to one PostgreSQL server:
// 16 consoles, each a process of its own with its local store (outbox kept)
// that appends 4 furnaces x 15 readouts every second and forwards its outbox
// to the server after each append, as the writer thread does. The server is
// one of Debian's, started here in a folder of its own. At the end every
// console's rows are counted on the server (each once, none missing) and the
// figures printed: rows/s, the send lag (a reading's time to its commit) and
// the CPU each console used.
//
// Options: --minutes N (default 10), --consoles N (default 16), --outage S
// (default 0: the server stopped for S seconds half-way, the consoles keeping
// what waits and sending it once it is back).
// Internal: --console <index> <host> <dbname> <folder> <seconds>.
#include "BenchFigures.h"
#include "history/HistoryStore.h"
#include "history/PlantDatabase.h"
#include "support/PgCluster.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

using namespace zel;

constexpr int kFurnaces = 4;
constexpr int kReadoutsPerFurnace = 15;
constexpr int kMaxRowsPerBatch = 1000;
constexpr char kDatabase[] = "plant";
// A console that cannot connect tries again after this long, as the
// writer thread does.
constexpr int kRetryMs = 2000;

int argument(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

QString consoleName(int index)
{
    return QStringLiteral("console-%1").arg(index, 2, 10, QLatin1Char('0'));
}

// One second of a console: every readout of every furnace, each a value of
// its own that moves with time.
HistoryBatch second(qint64 t, qint64 tick)
{
    HistoryBatch batch;
    batch.readings.reserve(kFurnaces * kReadoutsPerFurnace);
    for (int furnace = 1; furnace <= kFurnaces; ++furnace) {
        for (int readout = 0; readout < kReadoutsPerFurnace; ++readout) {
            const std::optional<double> value =
                (tick + readout) % 97 == 0
                    ? std::nullopt
                    : std::optional(20.0 + furnace * 100 + readout + tick * 0.1);
            batch.readings.append(
                Reading{t, furnace,
                        QStringLiteral("Edit_R%1").arg(readout, 2, 10, QLatin1Char('0')), value});
        }
    }
    return batch;
}

// A console: writes for the given seconds, then sends what is left and
// prints "written sent firstLagMs worstLagMs medianLagMs cpuSeconds failures";
// the first send connects and makes the tables, the later ones do not.
int runConsole(const QStringList& args)
{
    const int at = int(args.indexOf(QStringLiteral("--console")));
    const int index = args.value(at + 1).toInt();
    HistorySettings settings;
    settings.database = HistoryDatabase::Postgresql;
    settings.host = args.value(at + 2);
    settings.dbname = args.value(at + 3);
    settings.user = QString::fromLatin1(test::PgCluster::kUser);
    settings.console = consoleName(index);
    const QString folder = args.value(at + 4);
    const int seconds = args.value(at + 5).toInt();

    auto opened = HistoryStore::open(
        QDir(folder).filePath(consoleName(index) + QStringLiteral(".sqlite")), true);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().message));
        return 1;
    }
    std::unique_ptr<HistoryStore> store = opened.takeValue();
    std::unique_ptr<PlantDatabase> plant;
    qint64 nextConnect = 0;
    int failures = 0;

    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    qint64 sent = 0;
    std::vector<double> lags;
    qint64 oldestUnsent = -1; // the time of the oldest reading not yet sent

    auto forward = [&] {
        if (!plant) {
            if (clock.elapsed() < nextConnect)
                return;
            auto connected = PlantDatabase::connect(settings);
            if (!connected) {
                ++failures;
                nextConnect = clock.elapsed() + kRetryMs;
                return;
            }
            plant = connected.takeValue();
        }
        const auto forwarded = forwardOutbox(*store, *plant, kMaxRowsPerBatch);
        if (!forwarded) {
            ++failures;
            plant.reset();
            nextConnect = clock.elapsed() + kRetryMs;
            return;
        }
        sent += *forwarded;
        if (oldestUnsent >= 0)
            lags.push_back(double(QDateTime::currentMSecsSinceEpoch() - oldestUnsent));
        oldestUnsent = -1;
    };

    for (qint64 tick = 0; tick < seconds; ++tick) {
        const qint64 due = tick * 1000;
        if (const qint64 wait = due - clock.elapsed(); wait > 0)
            QThread::msleep(quint64(wait));
        const qint64 t = QDateTime::currentMSecsSinceEpoch();
        const HistoryBatch batch = second(t, tick);
        if (auto appended = store->append(batch); !appended) {
            std::fprintf(stderr, "%s\n", qPrintable(appended.error().message));
            return 1;
        }
        written += batch.readings.size();
        if (oldestUnsent < 0)
            oldestUnsent = t;
        forward();
    }
    for (int attempt = 0; *store->outboxSize() > 0 && attempt < 30; ++attempt) {
        nextConnect = 0;
        forward();
        if (*store->outboxSize() > 0)
            QThread::msleep(kRetryMs);
    }
    const double firstLag = lags.empty() ? -1.0 : lags.front();
    if (!lags.empty())
        lags.erase(lags.begin());
    std::sort(lags.begin(), lags.end());
    std::printf("%lld %lld %.0f %.0f %.0f %.3f %d\n", written, sent, firstLag,
                lags.empty() ? -1.0 : lags.back(), median(lags), processCpuSeconds(), failures);
    return 0;
}

struct ConsoleFigures
{
    qint64 written = 0;
    qint64 sent = 0;
    double firstLagMs = 0;
    double worstLagMs = 0;
    double medianLagMs = 0;
    double cpuSeconds = 0;
    int failures = 0;
};

// The server's CPU time so far, from /proc: its postmaster (whose command
// line names the cluster's folder) and the processes it started, those that
// ended included (the postmaster's reaped children's time).
double serverCpuSeconds(const QString& dataDir)
{
    double total = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    QList<qint64> postmasters;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(dataDir.toUtf8()))
            postmasters << pid.toLongLong();
    }
    for (const QString& pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // After the name: state, ppid, ... utime, stime, cutime, cstime (12th to 15th).
        if (fields.size() < 15)
            continue;
        const qint64 self = pid.toLongLong();
        const qint64 parent = fields[1].toLongLong();
        if (!postmasters.contains(self) && !postmasters.contains(parent))
            continue;
        qint64 used = 0;
        for (int field = 11; field <= 14; ++field)
            used += fields[field].toLongLong();
        total += double(used) / double(ticks);
    }
    return total;
}

int runPlant(const QStringList& args)
{
    const int minutes = argument(args, QStringLiteral("--minutes"), 10);
    const int consoles = argument(args, QStringLiteral("--consoles"), 16);
    const int seconds = minutes * 60;
    const int outage = argument(args, QStringLiteral("--outage"), 0);

    test::PgCluster cluster;
    if (!cluster.ready()) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(cluster.whyNot()));
        return 1;
    }
    if (!cluster.createDatabase(QString::fromLatin1(kDatabase))) {
        std::fprintf(stderr, "cannot make the database:\n%s\n", qPrintable(cluster.log()));
        return 1;
    }
    QTemporaryDir folder;
    std::printf("plant history: %d consoles x %d furnaces x %d readouts at 1 s for %d min, "
                "one PostgreSQL 15 server on a Unix socket\n",
                consoles, kFurnaces, kReadoutsPerFurnace, minutes);
    std::fflush(stdout);

    double serverCpu = -serverCpuSeconds(cluster.host());
    QElapsedTimer wall;
    wall.start();
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < consoles; ++i) {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--console"), QString::number(i), cluster.host(),
                      QString::fromLatin1(kDatabase), folder.path(), QString::number(seconds)});
        children.push_back(std::move(child));
    }
    if (outage > 0) {
        QThread::msleep(quint64(seconds) * 500);
        serverCpu += serverCpuSeconds(cluster.host());
        cluster.stop();
        std::printf("server stopped at %.0f s for %d s\n", double(wall.elapsed()) / 1000, outage);
        QThread::sleep(quint64(outage));
        if (!cluster.start()) {
            std::fprintf(stderr, "the server did not start again:\n%s\n",
                         qPrintable(cluster.log()));
            return 1;
        }
        serverCpu -= serverCpuSeconds(cluster.host());
    }
    std::vector<ConsoleFigures> figures;
    for (auto& child : children) {
        child->waitForFinished(-1);
        const QList<QByteArray> out = child->readAllStandardOutput().trimmed().split(' ');
        ConsoleFigures f;
        if (child->exitCode() == 0 && out.size() == 7)
            f = {out[0].toLongLong(), out[1].toLongLong(), out[2].toDouble(), out[3].toDouble(),
                 out[4].toDouble(),   out[5].toDouble(),   out[6].toInt()};
        else
            f.failures = -1;
        figures.push_back(f);
    }
    const double elapsed = double(wall.elapsed()) / 1000;
    serverCpu += serverCpuSeconds(cluster.host());

    // What the server holds per console, and any reading there twice.
    const auto counts =
        cluster.psql(QString::fromLatin1(kDatabase),
                     QStringLiteral("SELECT console, count(*) FROM readings GROUP BY console "
                                    "ORDER BY console"));
    const auto doubled = cluster.psql(QString::fromLatin1(kDatabase),
                                      QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM readings "
                                                     "GROUP BY console, furnace, readout, t "
                                                     "HAVING count(*) > 1) AS d"));
    QHash<QString, qint64> held;
    for (const QString& row : counts.value_or(QStringList{}))
        held.insert(row.section(u'|', 0, 0), row.section(u'|', 1, 1).toLongLong());

    bool allOnce = counts && doubled && doubled->value(0) == QStringLiteral("0");
    qint64 total = 0;
    double firstLag = 0;
    double worstLag = 0;
    std::vector<double> medians;
    std::vector<double> cpu;
    std::printf("%-11s %9s %9s %9s %10s %10s %10s %7s %7s\n", "console", "written", "sent",
                "server", "first ms", "worst ms", "median ms", "CPU %", "retries");
    for (int i = 0; i < consoles; ++i) {
        const ConsoleFigures& f = figures[size_t(i)];
        const qint64 onServer = held.value(consoleName(i));
        allOnce = allOnce && f.failures >= 0 && onServer == f.written && f.sent == f.written;
        total += onServer;
        firstLag = std::max(firstLag, f.firstLagMs);
        worstLag = std::max(worstLag, f.worstLagMs);
        medians.push_back(f.medianLagMs);
        cpu.push_back(f.cpuSeconds);
        std::printf("%-11s %9lld %9lld %9lld %10.0f %10.0f %10.0f %7.2f %7d\n",
                    qPrintable(consoleName(i)), f.written, f.sent, onServer, f.firstLagMs,
                    f.worstLagMs, f.medianLagMs, 100 * f.cpuSeconds / elapsed, f.failures);
    }
    std::printf("\nrows on the server:         %lld (%s)\n", total,
                allOnce ? "every reading once, none missing" : "MISMATCH: missing or doubled rows");
    std::printf("rows/s into the server:     %.0f over %.0f s\n", double(total) / elapsed, elapsed);
    std::printf("send lag (reading to commit): first send (connecting) at most %.0f ms; after it "
                "worst %.0f ms, median of the consoles' medians %.0f ms\n",
                firstLag, worstLag, median(medians));
    std::printf("CPU per console:            median %.2f %%, most %.2f %% of one core\n",
                100 * median(cpu) / elapsed,
                100 * *std::max_element(cpu.begin(), cpu.end()) / elapsed);
    std::printf("CPU of the server:          %.1f %% of one core\n", 100 * serverCpu / elapsed);
    return allOnce ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--console")))
        return runConsole(args);
    return runPlant(args);
}
