// The run history over days of the simulator's four furnaces, the store as
// the console leaves it (readings older than a day packed after each day):
// rows and bytes per furnace-day, the writer's append rate, the time packing
// takes per readout-hour, and how long the reader takes to give the History
// window a span of 1600 pixel columns. Prints figures; asserts nothing.
//
//   bench_history [--days N] [--dir FOLDER]    (N also from ZEL_BENCH_HISTORY_DAYS)
//
// The growth of a day is steady from the third day on: by then a day's plain
// rows take the room the packed day before them left.

#include "BenchFigures.h"
#include "HistoryFill.h"
#include "PackedHistory.h"
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <vector>

using namespace zel;

namespace {

constexpr int kFurnaces = 4;
// A fixed start keeps the simulated times apart from the machine's clock. Days are counted in
// seconds filled from here, so each ends at 08:30 UTC rather than at midnight.
constexpr qint64 kStartMs = 1797409800000; // 16 Dec 2026 08:30 UTC
constexpr int kColumns = 1600;

// Size of the database with its write-ahead log and shared-memory file. QFileInfo gives 0 for a
// file that does not exist, so a side file that is absent adds nothing.
qint64 fileBytes(const QString& path)
{
    qint64 bytes = 0;
    for (const char* suffix : {"", "-wal", "-shm"})
        bytes += QFileInfo(path + QLatin1String(suffix)).size();
    return bytes;
}

// CPU time of the calling thread so far, in ms.
double threadCpuMs()
{
    // This clock stands still while the thread waits, for the disk for instance, and leaves out
    // other threads. Only the difference of two readings on the same thread means anything; 2 s
    // and 500,000,000 ns give 2500 ms.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Moves the write-ahead log into the main file and cuts the log to zero length, so that a
// fileBytes() taken afterwards does not count the same pages twice. It uses a connection of its
// own, and a failure is not reported: the log then simply stays in the size.
void checkpoint(const QString& path)
{
    {
        // The inner block ends the life of the handle before removeDatabase() is called. Qt warns
        // that the connection is still in use, and breaks its queries, if a handle or query
        // outlives the removal.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cp"));
        db.setDatabaseName(path);
        if (db.open())
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cp"));
}

// Gives 0 for an empty table and also when the file cannot be opened or the query fails. The table
// name is put into the SQL text as it stands, because SQLite cannot bind a name as a parameter, so
// pass only fixed names.
qint64 countOf(const QString& path, const QString& table)
{
    qint64 count = 0;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (db.open() && q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(table)) && q.next())
            count = q.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return count;
}

// Bytes of the pages held by each table and index, largest first; an index is listed under its own
// name. Without dbstat the query fails, the list is empty and main() prints no breakdown.
QList<std::pair<QString, qint64>> tableBytes(const QString& path)
{
    QList<std::pair<QString, qint64>> sizes;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("st"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        // dbstat is compiled into Debian's SQLite.
        if (db.open() && q.exec(QStringLiteral("SELECT name, sum(pgsize) FROM dbstat GROUP BY name "
                                               "ORDER BY 2 DESC"))) {
            while (q.next())
                sizes.append({q.value(0).toString(), q.value(1).toLongLong()});
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("st"));
    return sizes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // An unset or non-numeric variable reads as 0 and so becomes 3, the fewest days for which the
    // steady growth is worked out below. A --days argument is read later and wins over both.
    int days = qEnvironmentVariableIntValue("ZEL_BENCH_HISTORY_DAYS");
    if (days <= 0)
        days = 3;
    QString dirArg;
    const QStringList args = QCoreApplication::arguments();
    // Stopping one short of the end keeps args[i + 1] in range; an option given last, without its
    // value, is passed over.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--days"))
            days = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--dir"))
            dirArg = args[i + 1];
    }
    // The folder and all in it are deleted when main() returns. It is declared before the store,
    // so the store is destroyed first. With --dir the folder is made inside the one named, which
    // decides the disk that is measured.
    QTemporaryDir temp(dirArg.isEmpty()
                           ? QDir::tempPath() + QStringLiteral("/bench_history-XXXXXX")
                           : QDir(dirArg).filePath(QStringLiteral("bench_history-XXXXXX")));
    const QString path = temp.filePath(QStringLiteral("history.sqlite"));
    auto opened = HistoryStore::open(path, false);
    if (!opened) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(opened.error().message));
        return 1;
    }
    std::unique_ptr<HistoryStore> store = opened.takeValue();

    // The writer's batch as the console hands it (HistoryRecorder: one each
    // 5 s), in a store of its own: CPU time, the thread's own, per batch.
    {
        // A second file keeps this hour's rows out of the sizes and row counts reported for the
        // main store.
        QTemporaryDir own(temp.filePath(QStringLiteral("rhythm-XXXXXX")));
        auto rhythmStore =
            HistoryStore::open(own.filePath(QStringLiteral("history.sqlite")), false);
        if (!rhythmStore) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(rhythmStore.error().message));
            return 1;
        }
        bench::HistoryFill consoleFill(kFurnaces, kStartMs);
        constexpr int kBatchSeconds = 5;
        // 3600 / 5 gives 720 batches.
        constexpr int kBatches = 3600 / kBatchSeconds;
        qint64 batchRows = 0;
        double cpuMs = 0;
        for (int b = 0; b < kBatches; ++b) {
            HistoryBatch batch;
            for (int s = 0; s < kBatchSeconds; ++s)
                consoleFill.second(batch);
            batchRows += batch.readings.size();
            // The clock is read after the batch has been generated, so the simulator's own work
            // stays out of the figure.
            const double before = threadCpuMs();
            if (const Expected<void> ok = (*rhythmStore)->append(batch); !ok) {
                std::fprintf(stderr, "append failed: %s\n", qPrintable(ok.error().message));
                return 1;
            }
            cpuMs += threadCpuMs() - before;
        }
        std::printf("Append at the console's rhythm (a batch each %d s, an hour, 4 furnaces): "
                    "%.0f rows a batch, %.2f ms CPU per batch, %.1f us per row\n",
                    kBatchSeconds, double(batchRows) / kBatches, cpuMs / kBatches,
                    1000 * cpuMs / double(batchRows));
    }

    // The console's own rhythm first: a batch a second, for an hour.
    bench::HistoryFill fill(kFurnaces, kStartMs);
    qint64 rows = 0;
    QElapsedTimer timer;
    timer.start();
    constexpr int kRhythmSeconds = 3600;
    for (int s = 0; s < kRhythmSeconds; ++s) {
        HistoryBatch batch;
        fill.second(batch);
        rows += batch.readings.size();
        store->append(batch);
    }
    // Wall time of the whole loop, generating the rows included, unlike appendMs below, which
    // covers append() alone.
    const double rhythmMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("Append at one batch a second (%d s, 4 furnaces): %.0f rows/s of the simulator, "
                "%.2f ms per batch, %.0f rows/s written\n",
                kRhythmSeconds, double(rows) / kRhythmSeconds, rhythmMs / kRhythmSeconds,
                double(rows) / (rhythmMs / 1000));

    // The rest in batches of a minute, as after a long outage; at the end
    // of each day what is a day old is packed, as the writer would have.
    const qint64 totalSeconds = qint64(days) * 86400;
    timer.restart();
    qint64 bulkRows = 0;
    double appendMs = 0;
    bench::PackFigures packed;
    std::vector<qint64> sizes; // the file after each day, packed
    // The same fill goes on from the hour already written, so that hour counts towards day one,
    // and the first day needs only 82,800 s more, or 1380 batches.
    while (fill.secondsDone() < totalSeconds) {
        HistoryBatch batch;
        for (int s = 0; s < 60 && fill.secondsDone() < totalSeconds; ++s)
            fill.second(batch);
        bulkRows += batch.readings.size();
        QElapsedTimer append;
        append.start();
        if (const Expected<void> ok = store->append(batch); !ok) {
            std::fprintf(stderr, "append failed: %s\n", qPrintable(ok.error().message));
            return 1;
        }
        appendMs += double(append.nsecsElapsed()) / 1e6;
        // The hour before and the batches of 60 s both divide 86,400 evenly, so a batch always
        // ends exactly on the day. A batch length that does not divide it could step over this
        // test, and the day would be neither packed nor measured.
        if (fill.secondsDone() % 86400 == 0) {
            // The limit follows the simulated time. The figures in packed run on from day to day
            // and are read once, after the loop. Packing comes before the checkpoint and the size,
            // so that the size shows the day's final state.
            if (!bench::packUpTo(*store, fill.nowMs() - bench::kPlainMs, packed))
                return 1;
            checkpoint(path);
            sizes.push_back(fileBytes(path));
            std::fprintf(stderr, "day %lld\n", fill.secondsDone() / 86400);
        }
    }
    rows += bulkRows;
    // Generating time is what remains of the wall time after appending and packing, so the
    // checkpoints are part of it.
    std::printf("Append in batches of a minute: %.0f rows/s (store only; generating took %.0f s)\n",
                double(bulkRows) / (appendMs / 1000),
                double(timer.elapsed()) / 1000 - appendMs / 1000 - packed.ms / 1000);
    // One row of this table is one readout-hour. With none, the two averages print as 0 instead of
    // dividing by zero.
    const qint64 blocks = countOf(path, QStringLiteral("readings_packed"));
    std::printf("Packing: %lld rows into %lld readout-hours, %.2f ms per readout-hour "
                "(%.1f rows each)\n",
                static_cast<long long>(packed.rows), static_cast<long long>(blocks),
                blocks > 0 ? packed.ms / double(blocks) : 0.0,
                blocks > 0 ? double(packed.rows) / double(blocks) : 0.0);
    // Closing the store first means that it cannot hold back the last checkpoint, and that the
    // reader below works on a finished file.
    store.reset();
    checkpoint(path);
    // Three days of four furnaces make 12 furnace-days.
    const double furnaceDays = double(kFurnaces) * double(totalSeconds) / 86400.0;
    const qint64 bytes = fileBytes(path);
    std::printf("\n%d days, %d furnaces, 15 readouts each: %lld rows\n", days, kFurnaces,
                static_cast<long long>(rows));
    // A readout that changed every second would give 1.00 here, which is 15 * 86,400 = 1,296,000
    // rows per furnace-day.
    std::printf("rows per furnace-day:  %.0f (%.2f changes per readout and second)\n",
                double(rows) / furnaceDays, double(rows) / furnaceDays / 15 / 86400);
    std::printf("file after each day, and its growth per furnace-day:\n");
    for (size_t day = 0; day < sizes.size(); ++day) {
        // The first day is measured from zero, so its growth is the whole file.
        const qint64 growth = sizes[day] - (day > 0 ? sizes[day - 1] : 0);
        std::printf("  day %2zu %9.2f MB  %+8.2f MB%s\n", day + 1, double(sizes[day]) / 1e6,
                    double(growth) / kFurnaces / 1e6, day >= 2 ? "" : " (not yet steady)");
    }
    // This average still carries the latest day's plain rows, which a longer run spreads over more
    // days. The goal is therefore set against the growth of the last day alone.
    std::printf("bytes per furnace-day, file size / furnace-days: %.0f (%.2f MB); %.1f bytes "
                "per row\n",
                double(bytes) / furnaceDays, double(bytes) / furnaceDays / 1e6,
                double(bytes) / double(rows));
    if (sizes.size() >= 3) {
        // Files of 30 MB and then 36 MB, for example, give 6 MB over four furnaces, 1.5 MB each,
        // which meets the goal.
        const double growth = double(sizes.back() - sizes[sizes.size() - 2]) / kFurnaces;
        std::printf("bytes per furnace-day, steady growth of one more day: %.0f (%.2f MB; goal "
                    "<= 2 MB): %s\n",
                    growth, growth / 1e6, growth <= 2e6 ? "met" : "NOT met");
    } else {
        std::printf("bytes per furnace-day, steady growth of one more day: needs 3 days\n");
    }
    for (const auto& [name, size] : tableBytes(path))
        std::printf("  %-28s %8.2f MB per furnace-day\n", qPrintable(name),
                    double(size) / furnaceDays / 1e6);

    auto reader = HistoryReader::open(path);
    if (!reader) {
        std::fprintf(stderr, "cannot read: %s\n", qPrintable(reader.error().message));
        return 1;
    }
    const qint64 endMs = fill.nowMs();
    struct Span
    {
        const char* name;
        qint64 ms;
    };
    // The LL matters for 30 days: 2,592,000,000 ms is beyond a 32-bit int, whose limit is
    // 2,147,483,647. The 8 h product, 28,800,000, fits.
    const Span spans[] = {{"1 min", 60'000},
                          {"10 min", 600'000},
                          {"1 h", 3'600'000},
                          {"8 h", 8 * 3'600'000},
                          {"24 h", 86'400'000},
                          {"7 days", 7 * 86'400'000LL},
                          {"30 days", 30 * 86'400'000LL}};
    std::printf("\nHistoryReader::span of furnace 1 at %d columns, ending at the latest row "
                "and 36 h before it, in packed hours (median of 5; the window's draw goal is "
                "<= 100 ms in all)\n",
                kColumns);
    std::printf("%-8s %10s %10s %12s %10s\n", "span", "ms", "points", "ms packed", "points");
    // Times five identical reads and returns the median, so a slow first read with cold caches
    // does not set the figure. points is set afresh in each run and ends as the last run's count
    // over all series, not the sum of five.
    const auto measure = [&](qint64 fromMs, qint64 toMs, qsizetype& points) {
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer t;
            t.start();
            const Expected<SpanData> data = (*reader)->span(1, fromMs, toMs, kColumns);
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            points = 0;
            if (!data) {
                std::fprintf(stderr, "span failed: %s\n", qPrintable(data.error().message));
                continue;
            }
            for (const SeriesData& s : data->series)
                points += s.t.size();
        }
        return median(times);
    };
    for (const Span& span : spans) {
        qsizetype points = 0;
        qsizetype packedPoints = 0;
        const double ms = measure(endMs - span.ms, endMs, points);
        // With the last day left plain, an end 36 h back lies 12 h inside the packed part. In a
        // run of 3 days that is hour 36 of 72, and the 24 h span covers hours 12 to 36. Spans
        // longer than the fill begin before its first row and find only what was written.
        const qint64 packedEnd = endMs - 36 * 3'600'000LL;
        const double packedMs = measure(packedEnd - span.ms, packedEnd, packedPoints);
        std::printf("%-8s %10.1f %10lld %12.1f %10lld\n", span.name, ms,
                    static_cast<long long>(points), packedMs, static_cast<long long>(packedPoints));
    }
    return 0;
}
