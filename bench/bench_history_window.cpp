// The History window's request-to-painted-frame time over a month's store:
// 4 furnaces at 1 s from the simulator's curves, spans from a minute to 30
// days, older than a day packed as the console's writer leaves them. The
// filled store is kept in /tmp between runs (it takes a while).
//
// usage: bench_history_window [store path]

#include "BenchFigures.h"
#include "SimulatedHistory.h"

#include "core/time/Clock.h"
#include "history/HistoryStore.h"
#include "ui/history/HistoryChart.h"
#include "ui/history/HistoryWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

using namespace zel;

namespace {

constexpr qint64 kDays = 30;
constexpr int kFurnaces = 4;
constexpr int kRuns = 7;
const QDateTime kStart(QDate(2026, 11, 17), QTime(8, 0));

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return kStart.addDays(kDays); }
};

bool ensureStore(const QString& path)
{
    const QString done = path + QStringLiteral(".done");
    if (QFile::exists(done) && QFile::exists(path))
        return true;
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    Expected<std::unique_ptr<HistoryStore>> store = HistoryStore::open(path, false);
    if (!store) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path),
                     qPrintable(store.error().message));
        return false;
    }
    std::printf("filling %s: %lld days of %d furnaces at 1 s...\n", qPrintable(path), kDays,
                kFurnaces);
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    const qint64 start = kStart.toMSecsSinceEpoch();
    const qint64 written = bench::fillSimulatedHistory(**store, start, kDays * 86400, kFurnaces);
    if (written < 0)
        return false;
    // An event every six hours, as interval changes and starts leave them.
    HistoryBatch events;
    for (qint64 h = 0; h < kDays * 24; h += 6)
        events.events.append({start + h * 3600 * 1000, 1, QStringLiteral("interval"),
                              QStringLiteral("interval 1 s")});
    if (!(*store)->append(events))
        return false;
    std::printf("filled: %lld readings in %.0f s\n", written, timer.elapsed() / 1000.0);
    QFile marker(done);
    return marker.open(QIODevice::WriteOnly);
}

// From the request to the frame on the screen.
double frameMs(HistoryWindow& window, qint64 fromMs, qint64 toMs)
{
    int frames = 0;
    const QMetaObject::Connection counted =
        QObject::connect(window.chart(), &HistoryChart::painted, [&frames] { ++frames; });
    QElapsedTimer timer;
    timer.start();
    window.showSpan(fromMs, toMs);
    while (window.isReloadPending() || frames == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double ms = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(counted);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QStringLiteral("/tmp/zel-bench-history-30d-packed.sqlite");
    if (!ensureStore(path))
        return 1;

    FixedClock clock;
    HistoryWindow window(path, clock, nullptr);
    window.resize(1200, 600);
    window.show();
    settle();
    // The first read opens the file and warms SQLite's cache, as the
    // window's first showing does.
    const qint64 end = clock.now().toMSecsSinceEpoch();
    frameMs(window, end - 3600 * 1000, end);

    const std::pair<const char*, qint64> spans[] = {
        {"1 min", 60},   {"10 min", 600},       {"1 h", 3600},           {"8 h", 8 * 3600},
        {"24 h", 86400}, {"7 days", 7 * 86400}, {"30 days", 30 * 86400},
    };
    std::printf("history window: request to painted frame, %d columns, median (max) of %d "
                "spans ending at different times; goal <= 100 ms\n",
                window.chart()->axisRect()->width(), kRuns);
    bool allWithin = true;
    for (const auto& [name, seconds] : spans) {
        std::vector<double> times;
        for (int run = 0; run < kRuns; ++run) {
            // Spans end at different times, so no run repeats another's query.
            const qint64 to = end - qint64(run) * 3 * 86400 * 1000 / kRuns - run * 37'000;
            const qint64 from = std::max(kStart.toMSecsSinceEpoch(), to - seconds * 1000);
            times.push_back(frameMs(window, from, std::max(to, from + seconds * 1000)));
        }
        const double worst = *std::max_element(times.begin(), times.end());
        allWithin = allWithin && median(times) <= 100;
        std::printf("  %-8s %7.1f ms  (%.1f ms)\n", name, median(times), worst);
    }
    std::printf("%s\n", allWithin ? "within the goal" : "OVER the goal");
    return 0;
}
