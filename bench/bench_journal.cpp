// The row journal over the time-scale a console really runs: its size after
// a month of logging with every row exported on time, and the recovery of a
// journal of a million unsaved rows (time and memory).
//
// Options: --days N (default 30), --rows N (default 1000000), --dir PATH.
#include "BenchFigures.h"
#include "core/journal/ConsoleJournal.h"
#include "core/journal/JournalRecovery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace zel;

// The clock recovery names its files by.
class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 16), QTime(8, 30, 0)); }
};

// Brings the kernel's high-water mark (VmHWM) back down to the present resident size, so that a
// peak read later leaves out what came before. The write is buffered and reaches the kernel when
// the QFile closes at the end of the function. If the file cannot be opened, the old peak stays.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The cells of one row. Only the time text depends on the second, and it runs on past midnight: 0
// gives 8:30:00 on the 16th, 86400 the same time on the 17th.
std::array<QString, kJournalTexts> texts(qint64 second)
{
    const QDateTime at = QDateTime(QDate(2026, 12, 16), QTime(8, 30, 0)).addSecs(second);
    return {QLocale::c().toString(at, QStringLiteral("yy. M. d. AP h:mm:ss")) +
                QStringLiteral(" KST"),
            QStringLiteral("7.60E+02"),
            QStringLiteral("10"),
            QStringLiteral("754"),
            QStringLiteral("900"),
            QStringLiteral("850"),
            QStringLiteral("600"),
            QStringLiteral("300")};
}

// Gives the fallback when the name is absent or is the last word. A following word that is no
// integer gives 0, not the fallback.
int argument(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

void monthOfLogging(const QString& folder, int days)
{
    // Four furnaces at 1 s, each exported every 3,001 rows (the default
    // threshold), as the unattended console does.
    constexpr int kExportEvery = 3001;
    auto opened = ConsoleJournal::open(folder);
    if (!opened) {
        std::fprintf(stderr, "cannot open a journal: %s\n", qPrintable(opened.error().message));
        return;
    }
    std::unique_ptr<ConsoleJournal> journal = opened.takeValue();
    const qint64 seconds = qint64(days) * 24 * 3600;
    qint64 largest = 0;
    QElapsedTimer timer;
    timer.start();
    for (qint64 s = 0; s < seconds; ++s) {
        // The time text starts over each day while the day number passed below goes on: at s =
        // 86400 the text is that of s = 0, but the number is 46001.0.
        const auto row = texts(s % 86400);
        for (int f = 1; f <= kFurnaceCount; ++f) {
            // The row index restarts with each export: it runs from 0 to 3000, the furnace's rows
            // are settled at 3000, and the next second logs index 0 again.
            journal->rowLogged(f, int(s % kExportEvery), 46000.0 + double(s) / 86400, row);
            if (s % kExportEvery == kExportEvery - 1)
                journal->rowsSettled(f);
        }
        largest = std::max(largest, journal->fileBytes());
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("  %d days, 4 furnaces at 1 s, exported every %d rows:\n", days, kExportEvery);
    // The end rarely falls on an export. 30 days are 2,592,000 s, or 863 exports and 2,137 rows
    // per furnace still unsettled.
    std::printf("    journal at the end  %10.1f KB\n", double(journal->fileBytes()) / 1024);
    std::printf("    largest on the way  %10.1f KB  (unsaved rows at most %d per furnace)\n",
                double(largest) / 1024, kExportEvery);
    // The time covers the whole loop, with the making of the texts and the size query. The 4 has
    // to agree with kFurnaceCount.
    std::printf("    cost per row        %10.2f us\n", ms * 1000 / double(seconds * 4));
    journal->discard();
}

void recoveryOf(const QString& work, int rows)
{
    const QString temp = QDir(work).filePath(QStringLiteral("temp"));
    QDir().mkpath(temp);
    QDir().mkpath(QDir(work).filePath(QStringLiteral("AutoSave")));
    qint64 journalBytes = 0;
    {
        auto opened = ConsoleJournal::open(temp);
        if (!opened)
            return;
        std::unique_ptr<ConsoleJournal> journal = opened.takeValue();
        // Deals the rows out to the furnaces in turn: s = 5 is row 1 of furnace 2. None is
        // settled, so all of them are left to recover.
        for (int s = 0; s < rows; ++s)
            journal->rowLogged(1 + s % kFurnaceCount, s / kFurnaceCount,
                               46000.0 + double(s) / 86400, texts(s / kFurnaceCount));
        journal->flush();
        journalBytes = journal->fileBytes();
    } // left behind, as a kill leaves it
    // Taken before the peak is reset, as the baseline that the growth printed below is measured
    // from.
    const long before = processMemoryKiB("VmRSS:");
    resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    const RecoveryReport report = recoverAbandonedJournals(temp, work, FixedClock());
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const long peak = processMemoryKiB("VmHWM:");
    int recovered = 0;
    int files = 0;
    for (const RecoveredRows& r : report.recovered) {
        recovered += r.rows;
        files += int(r.files.size());
    }
    std::printf("  recovery of %d unsaved rows (%.1f MB of journal):\n", rows,
                double(journalBytes) / (1024 * 1024));
    std::printf("    rows recovered      %10d in %d files%s\n", recovered, files,
                report.failures.isEmpty() ? "" : "  (FAILURES)");
    std::printf("    time                %10.0f ms\n", ms);
    std::printf("    memory before       %10.1f MB\n", double(before) / 1024);
    std::printf("    peak during         %10.1f MB  (+%.1f MB; target +30 MB)\n",
                double(peak) / 1024, double(peak - before) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int days = argument(args, QStringLiteral("--days"), 30);
    const int rows = argument(args, QStringLiteral("--rows"), 1'000'000);
    const qsizetype dirAt = args.indexOf(QStringLiteral("--dir"));
    // The parent folder must exist already; the scratch folder in it is removed with its contents
    // when main returns.
    QTemporaryDir scratch(dirAt >= 0 && dirAt + 1 < args.size()
                              ? QDir(args[dirAt + 1]).filePath(QStringLiteral("journal-XXXXXX"))
                              : QDir::tempPath() + QStringLiteral("/journal-XXXXXX"));
    // Recovery goes first, so its memory baseline holds nothing of the month's loop.
    recoveryOf(scratch.filePath(QStringLiteral("recovery")), rows);
    monthOfLogging(scratch.path(), days);
    return 0;
}
