// Exports as files: names of split parts, replacing a former file, and what
// a failure leaves on disk.
#include "SheetFakes.h"
#include "core/export/LogFileExport.h"
#include "core/log/LogTable.h"

#include "core/xls/Cp949Codec.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace zel;
using namespace zel::test;

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class ExportFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void splitExport_data();
    void splitExport();
    void exportReplacesExistingFile();
    void exportToUncreatableFile();
    void failedExportChangesNoFile_data();
    void failedExportChangesNoFile();
    void staleFollowingPartsAreRemoved_data();
    void staleFollowingPartsAreRemoved();
    void stalePartsOfAnEarlierVersionAreRemoved();
    void automaticNamesNeverOverwrite();
};

void ExportFilesTest::splitExport_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("rowsPerFile");
    QTest::addColumn<QList<int>>("partRows");

    const int m = kMaxSheetDataRows;
    QTest::newRow("empty view, title only") << 0 << m << QList<int>{0};
    QTest::newRow("exactly one sheet") << m << m << QList<int>{m};
    QTest::newRow("one row over") << m + 1 << m << QList<int>{m, 1};
    QTest::newRow("three parts") << 2 * m + 1 << m << QList<int>{m, m, 1};
    QTest::newRow("small parts") << 7 << 3 << QList<int>{3, 3, 1};
}

void ExportFilesTest::splitExport()
{
    QFETCH(int, rows);
    QFETCH(int, rowsPerFile);
    QFETCH(QList<int>, partRows);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("run.xls"));
    GeneratedSheet sheet(rows);
    RecordingProgress progress;
    const Expected<QStringList> files = exportLogFile(name, sheet, &progress, rowsPerFile);
    QVERIFY2(files.ok(), qPrintable(files.ok() ? QString() : files.error().message));

    QStringList expectedNames{name};
    for (int p = 2; p <= partRows.size(); ++p)
        expectedNames.append(dir.filePath(QStringLiteral("run_part%1.xls").arg(p)));
    QCOMPARE(*files, expectedNames);
    QCOMPARE(progress.current, 0);

    int firstSourceRow = 0;
    for (int p = 0; p < partRows.size(); ++p) {
        QFile file(expectedNames[p]);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes.size(), 180 + partRows[p] * (138 + 10));
        const QList<Record> records = readRecords(bytes);
        // Every part says its code page, not just the first.
        QCOMPARE(records.size(), 2 + 8 + partRows[p] * 8 + 1);
        QCOMPARE(records[1].id, kCodePage);
        QCOMPARE(records[2].labelText(), toCp949(logColumnCaptions()[1]));
        QCOMPARE(records[9].row(), 0);
        if (partRows[p] > 0) {
            // Where one part ends the next one begins, each on its own row 1.
            const Record& first = records[10];
            QCOMPARE(first.row(), 1);
            QCOMPARE(
                first.labelText(),
                QStringLiteral("row %1").arg(firstSourceRow, 6, 10, QLatin1Char('0')).toLatin1());
            const Record& lastTc1 = records[records.size() - 5];
            QCOMPARE(lastTc1.column(), 4);
            QCOMPARE(lastTc1.row(), partRows[p]);
            QCOMPARE(lastTc1.number(), double(firstSourceRow + partRows[p] - 1));
        }
        firstSourceRow += partRows[p];
    }
    QCOMPARE(firstSourceRow, rows);
    QVERIFY(
        !QFile::exists(dir.filePath(QStringLiteral("run_part%1.xls").arg(partRows.size() + 1))));
}

void ExportFilesTest::exportReplacesExistingFile()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("run.xls"));
    {
        QFile old(name);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    QVERIFY(exportLogFile(name, GeneratedSheet(0), nullptr).ok());
    QCOMPARE(QFileInfo(name).size(), 180);
}

void ExportFilesTest::exportToUncreatableFile()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("missing/run.xls"));
    RecordingProgress progress;
    const Expected<QStringList> files = exportLogFile(name, GeneratedSheet(3), &progress);
    QVERIFY(!files.ok());
    QVERIFY2(files.error().message.contains(QDir::toNativeSeparators(name)),
             qPrintable(files.error().message));
    QVERIFY2(files.error().message.contains(QStringLiteral("No such file or directory")),
             qPrintable(files.error().message));
    QCOMPARE(progress.calls, 0);
    QVERIFY(!QFile::exists(name));
}

void ExportFilesTest::failedExportChangesNoFile_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("rowsPerFile");
    QTest::addColumn<int>("badRow"); // -1: every cell is a number
    QTest::addColumn<QString>("reason");

    const int m = kMaxSheetDataRows;
    QTest::newRow("not a number") << false << 50 << m << 40
                                  << "'abc' is not a valid floating point value";
    QTest::newRow("not a number in the second part")
        << false << 7 << 3 << 4 << "'abc' is not a valid floating point value";
    QTest::newRow("disk fills up") << true << 1000 << m << -1 << "No space left on device";
    QTest::newRow("disk fills up in the second part")
        << true << 700 << 300 << -1 << "No space left on device";
}

void ExportFilesTest::failedExportChangesNoFile()
{
    QFETCH(bool, fullDisk);
    QFETCH(int, rows);
    QFETCH(int, rowsPerFile);
    QFETCH(int, badRow);
    QFETCH(QString, reason);

    SmallDisk disk;
    QTemporaryDir dir;
    if (fullDisk && !disk.mounted())
        QSKIP("needs root to mount a small tmpfs");
    const QString folder = fullDisk ? disk.path() : dir.path();
    const QString name = QDir(folder).filePath(QStringLiteral("run.xls"));
    const QString part2 = QDir(folder).filePath(QStringLiteral("run_part2.xls"));
    // A good export of an earlier run, in two parts.
    QVERIFY(exportLogFile(name, GeneratedSheet(5), nullptr, 3).ok());
    const QByteArray formerFirst = contentsOf(name);
    const QByteArray formerSecond = contentsOf(part2);

    GeneratedSheet sheet(rows);
    if (badRow >= 0)
        sheet.replaceCell(badRow, 2, QStringLiteral("abc"));
    RecordingProgress progress;
    const Expected<QStringList> result = exportLogFile(name, sheet, &progress, rowsPerFile);

    QVERIFY(!result.ok());
    QVERIFY2(result.error().message.contains(reason), qPrintable(result.error().message));
    QCOMPARE(result.error().reason, reason);
    QVERIFY(!result.error().message.contains(QStringLiteral("Unknown error")));
    // The former files as they were, and nothing cut short beside them.
    QCOMPARE(contentsOf(name), formerFirst);
    QCOMPARE(contentsOf(part2), formerSecond);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"run.xls", "run_part2.xls"}));
    QCOMPARE(progress.current, 0);
}

void ExportFilesTest::staleFollowingPartsAreRemoved_data()
{
    QTest::addColumn<QStringList>("exported");
    QTest::addColumn<QStringList>("foreign");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("three parts, then one")
        << QStringList{"run.xls", "run_part2.xls", "run_part3.xls"} << QStringList{} << 2
        << QStringList{"run.xls"};
    QTest::newRow("three parts, then two")
        << QStringList{"run.xls", "run_part2.xls", "run_part3.xls"} << QStringList{} << 5
        << QStringList{"run.xls", "run_part2.xls"};
    // Only parts directly following belong to the earlier export.
    QTest::newRow("a gap ends the stale parts")
        << QStringList{"run.xls", "run_part2.xls", "run_part4.xls"} << QStringList{} << 2
        << QStringList{"run.xls", "run_part4.xls"};
    QTest::newRow("other names stay")
        << QStringList{"run.xls", "run_part2.xls", "run2.xls", "other_part2.xls"} << QStringList{}
        << 2 << QStringList{"other_part2.xls", "run.xls", "run2.xls"};
    // A file the console did not write is the operator's, whatever its name.
    QTest::newRow("the operator's own part-named file stays")
        << QStringList{"run.xls"} << QStringList{"run_part2.xls"} << 2
        << QStringList{"run.xls", "run_part2.xls"};
    QTest::newRow("a foreign file ends the stale parts")
        << QStringList{"run.xls", "run_part3.xls"} << QStringList{"run_part2.xls"} << 2
        << QStringList{"run.xls", "run_part2.xls", "run_part3.xls"};
}

void ExportFilesTest::stalePartsOfAnEarlierVersionAreRemoved()
{
    // Versions before the code page record wrote the title row right after
    // the opening record; their parts are the console's own all the same.
    QTemporaryDir dir;
    QTemporaryDir scratch;
    const QString earlier = scratch.filePath(QStringLiteral("earlier.xls"));
    QVERIFY(exportLogFile(earlier, GeneratedSheet(1), nullptr).ok());
    QByteArray bytes = contentsOf(earlier);
    QCOMPARE(bytes.mid(12, 6), QByteArray::fromHex("42000200b503"));
    bytes.remove(12, 6);
    writeFile(dir.filePath(QStringLiteral("run_part2.xls")), bytes);
    writeFile(dir.filePath(QStringLiteral("run_part3.xls")), bytes);

    QVERIFY(
        exportLogFile(dir.filePath(QStringLiteral("run.xls")), GeneratedSheet(2), nullptr, 3).ok());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), QStringList{"run.xls"});
}

void ExportFilesTest::staleFollowingPartsAreRemoved()
{
    QFETCH(QStringList, exported);
    QFETCH(QStringList, foreign);
    QFETCH(int, rows);
    QFETCH(QStringList, after);

    QTemporaryDir dir;
    QTemporaryDir scratch;
    const QString earlier = scratch.filePath(QStringLiteral("earlier.xls"));
    QVERIFY(exportLogFile(earlier, GeneratedSheet(1), nullptr).ok());
    for (const QString& name : exported)
        QVERIFY(QFile::copy(earlier, dir.filePath(name)));
    for (const QString& name : foreign)
        writeFile(dir.filePath(name), "the operator's own notes");
    const Expected<QStringList> written =
        exportLogFile(dir.filePath(QStringLiteral("run.xls")), GeneratedSheet(rows), nullptr, 3);
    QVERIFY(written.ok());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), after);
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("run.xls"))).size(),
             180 + qMin(3, rows) * (138 + 10));
    for (const QString& name : foreign)
        QCOMPARE(contentsOf(dir.filePath(name)), QByteArray("the operator's own notes"));
}

void ExportFilesTest::automaticNamesNeverOverwrite()
{
    // Another console names its file in the same second, between this
    // export's look at the folder and its own naming.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("F1_2026-12-16_08-30-00.xls"));
    QStringList announced;
    ExportOptions options;
    options.existing = ExportOptions::Existing::KeepExisting;
    options.beforePublishing = [&](const QVector<ExportedFile>& files) -> Expected<void> {
        announced << files.first().name;
        if (announced.size() == 1)
            writeFile(name, "the other console's rows");
        return {};
    };
    const Expected<QStringList> written = exportLogFile(name, GeneratedSheet(2), nullptr, options);
    QVERIFY(written.ok());
    const QString second = dir.filePath(QStringLiteral("F1_2026-12-16_08-30-00_2.xls"));
    QCOMPARE(*written, QStringList{second});
    // Announced again under the name it finally took.
    QCOMPARE(announced, QStringList({name, second}));
    QCOMPARE(contentsOf(name), QByteArray("the other console's rows"));
    QCOMPARE(QFileInfo(second).size(), 180 + 2 * (138 + 10));
}

QTEST_GUILESS_MAIN(ExportFilesTest)
#include "tst_exportfiles.moc"
