// Export speed of the spreadsheet writer, against a single buffered write of
// the same bytes with the same durability step (the export syncs each file
// before it takes its name, so the reference does too). Also the writer alone,
// into memory. Prints median milliseconds; the run script adds the figures of
// the JavaScript writer from the same rows (--dump-rows).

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
#include <vector>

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
    const QStringList args = app.arguments();
    int runs = 15;
    QString dumpPath;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = qMax(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--dump-rows") && i + 1 < args.size())
            dumpPath = args[++i];
    }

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
    std::vector<double> writerMs;
    QByteArray bytes;
    QElapsedTimer timer;
    for (int run = 0; run < runs + 1; ++run) {
        timer.start();
        const Expected<QStringList> written = exportLogFile(ours, source, nullptr);
        const double ms = timer.nsecsElapsed() / 1e6;
        if (!written) {
            out << "export failed: " << written.error().message << Qt::endl;
            return 1;
        }
        if (run == 0) { // warm-up; also gives the bytes for the plain write
            QFile file(ours);
            file.open(QIODevice::ReadOnly);
            bytes = file.readAll();
            continue;
        }
        oursMs.push_back(ms);

        timer.start();
        QSaveFile file(plain);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            out << "plain write failed: " << file.errorString() << Qt::endl;
            return 1;
        }
        plainMs.push_back(timer.nsecsElapsed() / 1e6);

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
    out << "ours_over_plain=" << QString::number(oursMedian / plainMedian, 'f', 2)
        << " (target <= 1.25)" << Qt::endl;
    return 0;
}
