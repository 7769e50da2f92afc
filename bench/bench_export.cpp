// Export speed of the spreadsheet writer, against a single buffered write of
// the same bytes (QSaveFile: synced before it takes its name), and against
// that write with its name made durable too, as the export's is (the folder
// synced after the rename). Also the writer alone, into memory. Prints
// median milliseconds; the run script adds the figures of the JavaScript
// writer from the same rows (--dump-rows).

#include "BenchFigures.h"
#include "core/export/LogFileExport.h"
#include "core/log/LogTable.h"
#include "core/time/DateTimeText.h"
#include "core/xls/SheetWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace zel;

namespace {

constexpr int kRows = 16384;

// Filled as the sampler fills it: one row a second, the readouts as texts.
void fill(LogTable& table)
{
    const QDateTime start(QDate(2024, 3, 5), QTime(8, 0, 0));
    const DateTimeValue first = toDateTimeValue(start);
    for (int i = 0; i < kRows; ++i)
        table.append(i + 1, first + i * kOneSecond,
                     {"7.60E+02", "10", "754", "900", "850", "600", "300"});
}

bool dumpRows(const LogTable& table, const QString& path)
{
    QJsonArray rows;
    QJsonArray captions;
    for (int c = 1; c < kLogColumnCount; ++c)
        captions.append(logColumnCaptions()[c]);
    rows.append(captions);
    for (int r = 0; r < table.rowCount(); ++r) {
        QJsonArray row;
        for (int i = 0; i < kSubTextCount; ++i)
            row.append(table.subText(r, i));
        rows.append(row);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QJsonDocument(rows).toJson(QJsonDocument::Compact)) > 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int runs = qMax(1, intArgumentAfter("--runs", 15));
    const QString dumpPath = argumentAfter("--dump-rows");

    const DateTimeTextFormatter formatter;
    LogTable table(&formatter);
    fill(table);
    if (!dumpPath.isEmpty() && !dumpRows(table, dumpPath)) {
        out << "cannot write " << dumpPath << Qt::endl;
        return 1;
    }

    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.xls"));
    const QString plain = dir.filePath(QStringLiteral("plain.xls"));
    const LogTableSheetSource source(table);

    std::vector<double> oursMs;
    std::vector<double> plainMs;
    std::vector<double> durableMs;
    std::vector<double> writerMs;
    QByteArray bytes;
    QElapsedTimer timer;
    // Each side replaces its own former file, as an export usually does.
    const auto exportOurs = [&]() -> double {
        timer.start();
        const Expected<QStringList> written = exportLogFile(ours, source, nullptr);
        const double ms = timer.nsecsElapsed() / 1e6;
        if (!written)
            out << "export failed: " << written.error().message << Qt::endl;
        return written ? ms : -1;
    };
    const auto saveBytes = [&](const QString& path) {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
            return true;
        out << "plain write failed: " << file.errorString() << Qt::endl;
        return false;
    };
    const auto writePlain = [&]() -> double {
        timer.start();
        if (!saveBytes(plain))
            return -1;
        return timer.nsecsElapsed() / 1e6;
    };
    // The same plain write with its name made durable too, as an export's
    // must be: the folder synced after the rename. A crash right after an
    // export then finds the new file, never the old one or none.
    const QString durable = dir.filePath(QStringLiteral("durable.xls"));
    const auto writeDurable = [&]() -> double {
        timer.start();
        if (!saveBytes(durable))
            return -1;
        const int folder =
            ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
        const bool synced = folder >= 0 && ::fsync(folder) == 0;
        if (folder >= 0)
            ::close(folder);
        if (!synced) {
            out << "folder sync failed" << Qt::endl;
            return -1;
        }
        return timer.nsecsElapsed() / 1e6;
    };
    // Warm-up of every side; it also gives the bytes for the plain write.
    if (exportOurs() < 0)
        return 1;
    {
        QFile file(ours);
        file.open(QIODevice::ReadOnly);
        bytes = file.readAll();
    }
    if (writePlain() < 0 || writeDurable() < 0)
        return 1;
    for (int run = 0; run < runs; ++run) {
        // Taking turns at going first: a sync finds the disk's cache just
        // emptied by the other side's sync before it, or still full.
        const std::array<std::pair<std::function<double()>, std::vector<double>*>, 3> sides = {{
            {exportOurs, &oursMs},
            {writePlain, &plainMs},
            {writeDurable, &durableMs},
        }};
        for (size_t i = 0; i < sides.size(); ++i) {
            const auto& [write, figures] = sides[(size_t(run) + i) % sides.size()];
            const double ms = write();
            if (ms < 0)
                return 1;
            figures->push_back(ms);
        }

        QBuffer memory;
        memory.open(QIODevice::WriteOnly);
        timer.start();
        if (!writeSheet(memory, source, 0, source.rowCount(), nullptr)) {
            out << "writer failed" << Qt::endl;
            return 1;
        }
        writerMs.push_back(timer.nsecsElapsed() / 1e6);
    }

    const double oursMedian = median(oursMs);
    const double plainMedian = median(plainMs);
    out << "rows=" << kRows << " bytes=" << bytes.size() << " runs=" << runs << Qt::endl;
    out << "ours_ms=" << QString::number(oursMedian, 'f', 3) << Qt::endl;
    out << "plain_write_ms=" << QString::number(plainMedian, 'f', 3) << Qt::endl;
    out << "writer_in_memory_ms=" << QString::number(median(writerMs), 'f', 3) << Qt::endl;
    out << "durable_plain_write_ms=" << QString::number(median(durableMs), 'f', 3) << Qt::endl;
    out << "ours_over_plain=" << QString::number(oursMedian / plainMedian, 'f', 2)
        << " (target <= 1.25)" << Qt::endl;
    out << "ours_over_durable_plain=" << QString::number(oursMedian / median(durableMs), 'f', 2)
        << " (the same durability on both sides)" << Qt::endl;
    return 0;
}
