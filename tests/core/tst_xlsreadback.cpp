/*
 * Writes a log table to an .xls file with exportLogFile and has two programs that share no code
 * with the exporter read it back: Python's xlrd, through a small script that prints the cells as
 * JSON, and the office suite, which converts the file to CSV. Both tests format times with a
 * Korean locale, so the date column carries text that comes out right only if the code page is
 * written properly. A missing tool fails its test instead of skipping it.
 */
#include "core/export/LogFileExport.h"
#include "core/log/LogTable.h"
#include "core/time/DateTimeText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace zel;

namespace {

// Prints every cell as [row, column, type, value]; type 1 is text, 2 a number.
// The file is opened as any user would, without naming its code page.
const char* const kReader = R"py(
import json, sys
import xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
cells = []
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype != xlrd.XL_CELL_EMPTY:
            cells.append([r, c, cell.ctype, cell.value])
print(json.dumps({"nsheets": book.nsheets, "nrows": sheet.nrows, "ncols": sheet.ncols,
                  "encoding": book.encoding, "cells": cells}))
)py";

// The distribution's interpreter comes first: a python3 earlier on PATH may
// be another installation without the distribution's modules.
QString pythonWithXlrd(QString* tried)
{
    // The first interpreter that can import xlrd is returned. When none can, the result is empty
    // and tried lists the paths that were turned down, so the failure message can show them.
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!onPath.isEmpty())
        candidates.append(onPath);
    for (const QString& python : candidates) {
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import xlrd")});
        // waitForFinished is false when the program did not start or ran past 30 seconds. The exit
        // code means something only after a normal exit, so both are asked before it.
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return python;
        *tried += python + u' ';
    }
    return {};
}

} // namespace

class XlsReadBackTest : public QObject
{
    Q_OBJECT

private slots:
    void independentReaderSeesTheLog_data();
    void independentReaderSeesTheLog();
    void officeSuiteReadsTheKoreanTextsUnderAnyLocale();
};

void XlsReadBackTest::independentReaderSeesTheLog_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("three rows") << 3;
    // The reader's limit for this BOF version: 16,384 sheet rows, titles included.
    QTest::newRow("16,383 rows, the most the reader takes") << 16383;
}

void XlsReadBackTest::independentReaderSeesTheLog()
{
    QFETCH(int, rows);
    QString tried;
    const QString python = pythonWithXlrd(&tried);
    QVERIFY2(!python.isEmpty(),
             qPrintable(QStringLiteral("python3-xlrd is needed (tried: %1)").arg(tried)));

    const DateTimeTextFormatter formatter(QLocale(QLocale::Korean, QLocale::SouthKorea));
    LogTable table(&formatter);
    const QDateTime start(QDate(2024, 3, 5), QTime(14, 8, 9));
    // The fourth text and the time change with i, so a lost, repeated or swapped row shows up. The
    // last of 16,383 rows is at 18:41:11, still the same afternoon.
    for (int i = 0; i < rows; ++i)
        table.append(i + 1, toDateTimeValue(start.addSecs(i)),
                     {"7.60E+02", "10", "754", QString::number(900 + i), "850", "600.5", "-3"});

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("readback.xls"));
    const Expected<QStringList> files = exportLogFile(path, LogTableSheetSource(table), nullptr);
    QVERIFY(files.ok());

    QProcess reader;
    reader.start(python, {QStringLiteral("-c"), QString::fromUtf8(kReader), path});
    // QProcess collects the output while it waits, so the long JSON of the large row, with 131,072
    // cells, does not block the script on a full pipe.
    QVERIFY(reader.waitForFinished(60000));
    const QByteArray err = reader.readAllStandardError();
    QVERIFY2(reader.exitCode() == 0, err.constData());
    const QJsonObject book = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();

    QCOMPARE(book.value("encoding").toString(), QStringLiteral("cp949"));
    QCOMPARE(book.value("nsheets").toInt(), 1);
    QCOMPARE(book.value("nrows").toInt(), 1 + rows);
    QCOMPARE(book.value("ncols").toInt(), 8);
    // Keyed by row and column, so the checks do not depend on the order of printing.
    QHash<QPair<int, int>, QJsonArray> cells;
    for (const QJsonValue& v : book.value("cells").toArray()) {
        const QJsonArray cell = v.toArray();
        cells.insert({cell[0].toInt(), cell[1].toInt()}, cell);
    }
    // The script leaves out empty cells, so the full count, 32 for three rows, shows that no cell
    // is missing.
    QCOMPARE(cells.size(), 8 * (1 + rows));

    for (int c = 0; c < 8; ++c) {
        const QJsonArray title = cells.value({0, c});
        QCOMPARE(title[2].toInt(), 1);
        // The sheet leaves out the first log caption, so sheet column 0 has caption 1. The row
        // number given to append is left out likewise.
        QCOMPARE(title[3].toString(), logColumnCaptions()[c + 1]);
    }
    // Titles take sheet row 0, so sheet row r holds table row r - 1: row 3 has the time start + 2
    // s and 902 as its fourth number.
    for (int r = 1; r <= rows; ++r) {
        const QJsonArray when = cells.value({r, 0});
        QCOMPARE(when[2].toInt(), 1);
        QCOMPARE(when[3].toString(), formatter.format(start.addSecs(r - 1)));
        // The texts must arrive as numbers: "7.60E+02" reads back as 760.
        const QList<double> expected = {760, 10, 754, 900.0 + r - 1, 850, 600.5, -3};
        for (int c = 1; c <= 7; ++c) {
            const QJsonArray number = cells.value({r, c});
            QCOMPARE(number[2].toInt(), 2);
            QCOMPARE(number[3].toDouble(), expected[c - 1]);
        }
    }
    // The Korean texts really went through the code page: the date column's
    // caption and the afternoon mark of a Korean time after noon.
    QCOMPARE(cells.value({0, 0})[3].toString(), QStringLiteral("날 짜  /  시 간"));
    QVERIFY(cells.value({1, 0})[3].toString().contains(QStringLiteral("오후")));
}

// The office suite converts the file to UTF-8 CSV under C.UTF-8, a locale
// whose own code page says nothing of Korean: only the file's code page
// record can make the texts come out right.
void XlsReadBackTest::officeSuiteReadsTheKoreanTextsUnderAnyLocale()
{
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    QVERIFY2(!office.isEmpty(), "libreoffice-calc-nogui is needed");

    const DateTimeTextFormatter formatter(QLocale(QLocale::Korean, QLocale::SouthKorea));
    LogTable table(&formatter);
    const QDateTime start(QDate(2024, 3, 5), QTime(14, 8, 9));
    table.append(1, toDateTimeValue(start), {"7.60E+02", "10", "754", "900", "850", "600.5", "-3"});
    table.append(2, toDateTimeValue(start.addSecs(1)),
                 {"7.60E+02", "10", "754", "901", "850", "600.5", "-3"});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("office.xls"));
    QVERIFY(exportLogFile(path, LogTableSheetSource(table), nullptr).ok());

    QProcess convert;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides LANG and the other LC_ variables, whatever the machine has set. HOME points
    // into the temporary folder, so files the suite puts there go away with it.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("HOME"), dir.path());
    convert.setProcessEnvironment(environment);
    convert.setWorkingDirectory(dir.path());
    // A profile of its own, so that no other instance of the suite answers.
    convert.start(office,
                  {QStringLiteral("-env:UserInstallation=file://") + dir.filePath("profile"),
                   QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                   QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
                   QStringLiteral("--outdir"), dir.path(), path});
    QVERIFY(convert.waitForFinished(180000));
    // The converted file keeps the base name, office.xls becoming office.csv. A conversion that
    // made no file shows here as a failed open, reported with the suite's own error output.
    QFile csv(dir.filePath(QStringLiteral("office.csv")));
    QVERIFY2(csv.open(QIODevice::ReadOnly), convert.readAllStandardError().constData());
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n', Qt::SkipEmptyParts);

    // One title line and two rows; the empty piece after the last line break is skipped in the
    // split.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0].trimmed(),
             QStringLiteral("날 짜  /  시 간,진 공 도,터보스피드(rpm),가스량(sccm),"
                            "TC1,TC2,TC3,TC4"));
    QCOMPARE(lines[1].trimmed(),
             formatter.format(start) + QStringLiteral(",760,10,754,900,850,600.5,-3"));
    QCOMPARE(lines[2].trimmed(),
             formatter.format(start.addSecs(1)) + QStringLiteral(",760,10,754,901,850,600.5,-3"));
    // The comparisons above use the formatter's own text on both sides, so this makes sure that
    // the text really holds Korean characters.
    QVERIFY(lines[1].contains(QStringLiteral("오후")));
}

QTEST_GUILESS_MAIN(XlsReadBackTest)
#include "tst_xlsreadback.moc"
