// Exports as files: names of split parts, replacing a former file or the
// operator's own, stale parts, the order in which contents, announcement and
// names reach the disk, and what a failure leaves on disk.
#include "SheetFakes.h"
#include "core/export/LogFileExport.h"
#include "core/log/LogTable.h"

#include "core/xls/Cp949Codec.h"
#include "support/FileBytes.h"
#include "support/FileCalls.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace zel;
using namespace zel::test;

namespace {

// A sheet of this console holding `rows` rows, as an export writes it.
QByteArray consoleSheet(int rows)
{
    // The scratch folder is deleted when this function returns, so the bytes are read into memory
    // first and the caller places them under a name of its own.
    QTemporaryDir scratch;
    const QString name = scratch.filePath(QStringLiteral("sheet.xls"));
    // A failed export yields an empty array. Even a sheet without data rows holds 180 bytes, so a
    // caller can take empty as failure.
    if (!exportLogFile(name, GeneratedSheet(rows), nullptr).ok())
        return {};
    return contentsOf(name);
}

// Another program's sheet: a BIFF5 or BIFF8 opening record (version 0x0500
// or 0x0600, worksheet), which the console never writes, then a number
// cell and the closing record, with no code page record.
QByteArray foreignSheet(quint16 version)
{
    // Records are little-endian: a two-byte identifier, a two-byte body length, then the body. 09
    // 08 is therefore identifier 0x0809.
    QByteArray bytes = QByteArray::fromHex("0908");
    // The body length has to match what follows. BIFF8 takes 16 bytes: 2 for the version, 2 for
    // the sheet type and 12 more. BIFF5 takes 8: 2, 2 and 4 more. With a wrong length a reader
    // would look for the next record in the wrong place.
    bytes += version == 0x0600 ? QByteArray::fromHex("1000") : QByteArray::fromHex("0800");
    // Low byte first: 0x0600 is stored as 00 06.
    bytes += char(version & 0xFF);
    bytes += char(version >> 8);
    bytes += QByteArray::fromHex("1000");
    bytes += version == 0x0600 ? QByteArray::fromHex("bb0dcc07c1000000") + QByteArray(4, '\0')
                               : QByteArray::fromHex("bb0dcc07");
    // Identifier 0x0203 with a body of 14 bytes: row 1, column 7, format 0, then eight zero bytes,
    // which are the double 0.0.
    bytes += QByteArray::fromHex("03020e00010007000000") + QByteArray(8, '\0');
    bytes += QByteArray::fromHex("0a000000");
    return bytes;
}

// The data rows of a sheet on disk, counted from its records.
int sheetRows(const QString& path)
{
    // Each data row is counted once, by its text cell in column 0. Row 0 holds the titles and is
    // left out, so a sheet with titles alone counts as 0.
    int rows = 0;
    for (const Record& record : fileRecords(path))
        rows += record.isLabel() && record.column() == 0 && record.row() > 0 ? 1 : 0;
    return rows;
}

// Lists hidden entries too, so that a temporary file left behind under a dotted name shows up, and
// system entries, which on Unix include links that lead nowhere. The result is sorted by name, so
// expected lists must be written in that order.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Qt Test runs the private slots. Where a slot has a partner ending in _data, that one fills a
// table first and the test then runs once per table row. Each run works in a folder of its own, so
// the tests do not depend on their order.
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
    void staleParts_data();
    void staleParts();
    void stalePartsOfAnEarlierVersionAreRemoved();
    void stalePartThatStaysIsTold();
    void automaticNamesNeverOverwrite();
    void operatorsFiles_data();
    void operatorsFiles();
    void contentsAnnouncementAndNamesReachTheDiskInOrder_data();
    void contentsAnnouncementAndNamesReachTheDiskInOrder();
    void failedSyncsFailTheExport_data();
    void failedSyncsFailTheExport();
};

void ExportFilesTest::splitExport_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("rowsPerFile");
    QTest::addColumn<QList<int>>("partRows");

    // The largest number of data rows in a sheet. The title row comes on top of it, so the cases
    // around m check the step from one file to two.
    const int m = kMaxSheetDataRows;
    QTest::newRow("empty view, title only") << 0 << m << QList<int>{0};
    QTest::newRow("exactly one sheet") << m << m << QList<int>{m};
    QTest::newRow("one row over") << m + 1 << m << QList<int>{m, 1};
    QTest::newRow("three parts") << 2 * m + 1 << m << QList<int>{m, m, 1};
    // A limit far below the largest sheet checks the same splitting with little data: 7 rows at 3
    // a file give 3, 3 and 1.
    QTest::newRow("small parts") << 7 << 3 << QList<int>{3, 3, 1};
}

// Exports generated rows and reads every part back. Sizes, record counts and the first and last
// cells are checked against the running number of source rows, so a row lost, doubled or moved at
// a border between parts is noticed.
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

    // The first part keeps the plain name and numbering starts at 2: run.xls, run_part2.xls,
    // run_part3.xls. The returned list must have the same order.
    QStringList expectedNames{name};
    for (int p = 2; p <= partRows.size(); ++p)
        expectedNames.append(dir.filePath(QStringLiteral("run_part%1.xls").arg(p)));
    QCOMPARE(*files, expectedNames);
    // A finished export leaves the progress display back at 0 and not at its last value.
    QCOMPARE(progress.current, 0);

    // The source row with which the current part begins. For parts of 3, 3 and 1 rows it takes the
    // values 0, 3 and 6 and ends at 7.
    int firstSourceRow = 0;
    for (int p = 0; p < partRows.size(); ++p) {
        QFile file(expectedNames[p]);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A part has 180 bytes without data rows, and each row adds 148. Three rows make 180 + 3 *
        // 148 = 624 bytes.
        QCOMPARE(bytes.size(), 180 + partRows[p] * (138 + 10));
        const QList<Record> records = readRecords(bytes);
        // Every part says its code page, not just the first.
        QCOMPARE(records.size(), 2 + 8 + partRows[p] * 8 + 1);
        // Record 0 opens the sheet and record 1 is the code page. Records 2 to 9 are the eight
        // titles, data cells start at record 10, and the last record closes the sheet.
        QCOMPARE(records[1].id, kCodePage);
        // The first title on the sheet is caption 1. Caption 0 does not open the title row.
        QCOMPARE(records[2].labelText(), toCp949(logColumnCaptions()[1]));
        QCOMPARE(records[9].row(), 0);
        if (partRows[p] > 0) {
            // Where one part ends the next one begins, each on its own row 1.
            const Record& first = records[10];
            QCOMPARE(first.row(), 1);
            QCOMPARE(
                first.labelText(),
                QStringLiteral("row %1").arg(firstSourceRow, 6, 10, QLatin1Char('0')).toLatin1());
            // Counts back from the end: the closing record is last and the eight cells of the
            // final row stand before it, so size - 5 is column 4. With three rows there are 35
            // records, and record 30 is that cell.
            const Record& lastTc1 = records[records.size() - 5];
            QCOMPARE(lastTc1.column(), 4);
            QCOMPARE(lastTc1.row(), partRows[p]);
            // The generated value in this column is the source row number. The second part of 3,
            // 3, 1 starts at source row 3 and must end with 3 + 3 - 1 = 5.
            QCOMPARE(lastTc1.number(), double(firstSourceRow + partRows[p] - 1));
        }
        firstSourceRow += partRows[p];
    }
    QCOMPARE(firstSourceRow, rows);
    // No further part may follow the last one, not even an empty one when the rows fill the parts
    // exactly.
    QVERIFY(
        !QFile::exists(dir.filePath(QStringLiteral("run_part%1.xls").arg(partRows.size() + 1))));
}

// The former file is much longer than the new one. Writing over its beginning without cutting the
// rest would leave 100,000 bytes in place of 180.
void ExportFilesTest::exportReplacesExistingFile()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("run.xls"));
    {
        // The inner block closes the file, which also flushes it, before the export begins.
        QFile old(name);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    QVERIFY(exportLogFile(name, GeneratedSheet(0), nullptr).ok());
    QCOMPARE(QFileInfo(name).size(), 180);
}

// The folder in the name does not exist, and the export must neither create it nor start on the
// rows. The message has to give both the full name and the system's own reason.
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
    // The failure comes before the first progress report, so no row was reported as done.
    QCOMPARE(progress.calls, 0);
    QVERIFY(!QFile::exists(name));
}

void ExportFilesTest::failedExportChangesNoFile_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("rowsPerFile");
    // The sentinel -1 leaves the generated sheet as it is. Other values name the source row,
    // counted from 0, whose cell is spoiled.
    QTest::addColumn<int>("badRow"); // -1: every cell is a number
    QTest::addColumn<QString>("reason");

    const int m = kMaxSheetDataRows;
    QTest::newRow("not a number") << false << 50 << m << 40
                                  << "'abc' is not a valid floating point value";
    // At three rows a file, source row 4 lies in the second part, which holds rows 3 to 5. The
    // first part is already written when the error appears and must still not replace the former
    // file.
    QTest::newRow("not a number in the second part")
        << false << 7 << 3 << 4 << "'abc' is not a valid floating point value";
    // 1000 rows need 180 + 1000 * 148 = 148,180 bytes. In the next case a part of 300 rows needs
    // 44,580 bytes and all three parts 104,140. These figures must be kept in step with the
    // capacity of SmallDisk.
    QTest::newRow("disk fills up") << true << 1000 << m << -1 << "No space left on device";
    QTest::newRow("disk fills up in the second part")
        << true << 700 << 300 << -1 << "No space left on device";
}

// Makes a good export in two parts, then a failing one under the same name. Both former files must
// keep their bytes, and the folder must hold nothing else, which rules out replacing the parts one
// by one as they are written.
void ExportFilesTest::failedExportChangesNoFile()
{
    QFETCH(bool, fullDisk);
    QFETCH(int, rows);
    QFETCH(int, rowsPerFile);
    QFETCH(int, badRow);
    QFETCH(QString, reason);

    SmallDisk disk;
    QTemporaryDir dir;
    // Only the cases that need a full disk are skipped without the mount; the others run in the
    // ordinary temporary folder.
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
    // Column 2 must hold a number, so the text is refused when the export reaches that row.
    if (badRow >= 0)
        sheet.replaceCell(badRow, 2, QStringLiteral("abc"));
    RecordingProgress progress;
    const Expected<QStringList> result = exportLogFile(name, sheet, &progress, rowsPerFile);

    QVERIFY(!result.ok());
    QVERIFY2(result.error().message.contains(reason), qPrintable(result.error().message));
    // The reason is the bare system or conversion text. The message around it adds the context.
    QCOMPARE(result.error().reason, reason);
    // Qt's file classes give this text when no error was recorded, so finding it would mean that
    // the real cause was lost on the way.
    QVERIFY(!result.error().message.contains(QStringLiteral("Unknown error")));
    // The former files as they were, and nothing cut short beside them.
    QCOMPARE(contentsOf(name), formerFirst);
    QCOMPARE(contentsOf(part2), formerSecond);
    // Hidden files are listed as well, because a temporary file may have a name beginning with a
    // dot.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"run.xls", "run_part2.xls"}));
    // A failed export must reset the progress display as a finished one does.
    QCOMPARE(progress.current, 0);
}

// A part is stale when the former files before it form an unbroken series of full sheets from the
// console. This has to be judged by the former contents: in the first case run.xls holds 3 rows
// before the export and only 2 after it, so a later look would find no full first part.
void ExportFilesTest::staleParts_data()
{
    // What lies in the folder before the export, as "name=what": a number is
    // a sheet of this console holding that many rows; "biff5" and "biff8"
    // another program's sheet; "notes" a file of the operator's; "link:x" a
    // link to x.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("rowsPerFile");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("three full parts, then one")
        << QStringList{"run.xls=3", "run_part2.xls=3", "run_part3.xls=1"} << 3 << 2
        << QStringList{"run.xls"};
    // Five rows at three a file write run.xls and run_part2.xls. The third is removed because the
    // former second part was full with 3 rows, although the new one holds only 2.
    QTest::newRow("three full parts, then two")
        << QStringList{"run.xls=3", "run_part2.xls=3", "run_part3.xls=1"} << 3 << 5
        << QStringList{"run.xls", "run_part2.xls"};
    // An earlier hand export of a short log is no continuation of anything.
    QTest::newRow("a short log exported by hand as _part2 stays")
        << QStringList{"run.xls=2", "run_part2.xls=2"} << 3 << 2
        << QStringList{"run.xls", "run_part2.xls"};
    QTest::newRow("a _part2 beside no former file stays")
        << QStringList{"run_part2.xls=3"} << 3 << 2 << QStringList{"run.xls", "run_part2.xls"};
    // The short second part still continues the full first one and goes. Being short, it was the
    // last of its series, so the third file belongs to something else.
    QTest::newRow("a part short of full ends the series")
        << QStringList{"run.xls=3", "run_part2.xls=2", "run_part3.xls=3"} << 3 << 1
        << QStringList{"run.xls", "run_part3.xls"};
    // The search goes from number to number and stops at the first one absent. Without a _part3,
    // nothing ties _part4 to this export.
    QTest::newRow("a gap ends the series")
        << QStringList{"run.xls=3", "run_part2.xls=3", "run_part4.xls=3"} << 3 << 2
        << QStringList{"run.xls", "run_part4.xls"};
    QTest::newRow("other names stay")
        << QStringList{"run.xls=3", "run_part2.xls=1", "run2.xls=1", "other_part2.xls=1"} << 3 << 2
        << QStringList{"other_part2.xls", "run.xls", "run2.xls"};
    // A file the console did not write is somebody else's, whatever its name.
    QTest::newRow("another program's BIFF8 sheet named _part2 stays")
        << QStringList{"run.xls=3", "run_part2.xls=biff8", "run_part3.xls=3"} << 3 << 2
        << QStringList{"run.xls", "run_part2.xls", "run_part3.xls"};
    QTest::newRow("another program's BIFF5 sheet named _part2 stays")
        << QStringList{"run.xls=3", "run_part2.xls=biff5"} << 3 << 2
        << QStringList{"run.xls", "run_part2.xls"};
    QTest::newRow("the operator's notes named _part2 stay")
        << QStringList{"run.xls=3", "run_part2.xls=notes"} << 3 << 2
        << QStringList{"run.xls", "run_part2.xls"};
    // The link leads to a full sheet of the console, so judging by contents alone would remove it.
    // The link itself has to be recognised.
    QTest::newRow("a link named _part2 stays")
        << QStringList{"run.xls=3", "kept.xls=3", "run_part2.xls=link:kept.xls"} << 3 << 2
        << QStringList{"kept.xls", "run.xls", "run_part2.xls"};
    // The console's own figure: a sheet holds 65,535 rows.
    QTest::newRow("a first part of 65,535 rows is continued")
        << QStringList{"run.xls=65535", "run_part2.xls=2"} << kMaxSheetDataRows << 2
        << QStringList{"run.xls"};
    // One row short of full means the first file was a complete export by itself, so the _part2
    // beside it is kept.
    QTest::newRow("a first part of 65,534 rows is not")
        << QStringList{"run.xls=65534", "run_part2.xls=2"} << kMaxSheetDataRows << 2
        << QStringList{"run.xls", "run_part2.xls"};
}

// Builds the folder from the entries, exports over run.xls and compares the list of names as well
// as the bytes of what should remain.
void ExportFilesTest::staleParts()
{
    QFETCH(QStringList, before);
    QFETCH(int, rowsPerFile);
    QFETCH(int, rows);
    QFETCH(QStringList, after);

    QTemporaryDir dir;
    // The bytes as first written, by file name. Links are not entered here; for them the list of
    // names is what is checked.
    QHash<QString, QByteArray> kept;
    for (const QString& entry : before) {
        const QString name = entry.section(u'=', 0, 0);
        const QString what = entry.section(u'=', 1);
        const QString path = dir.filePath(name);
        if (what.startsWith(QStringLiteral("link:"))) {
            // The target is relative and is resolved from the folder that holds the link. mid(5)
            // drops the prefix "link:".
            QVERIFY(QFile::link(what.mid(5), path));
            continue;
        }
        // Text that is no number leaves isNumber false and is then compared with the named kinds.
        // Anything else becomes plain notes.
        bool isNumber = false;
        const int sheetRowCount = what.toInt(&isNumber);
        const QByteArray bytes = isNumber           ? consoleSheet(sheetRowCount)
                                 : what == u"biff8" ? foreignSheet(0x0600)
                                 : what == u"biff5" ? foreignSheet(0x0500)
                                                    : QByteArray("the operator's own notes");
        // Empty bytes mean that the preparing export failed; stopping here keeps that apart from a
        // fault in the export under test.
        QVERIFY(!bytes.isEmpty());
        writeFile(path, bytes);
        kept.insert(name, bytes);
    }
    const Expected<QStringList> written = exportLogFile(dir.filePath(QStringLiteral("run.xls")),
                                                        GeneratedSheet(rows), nullptr, rowsPerFile);
    QVERIFY2(written.ok(), qPrintable(written.ok() ? QString() : written.error().message));
    QCOMPARE(filesIn(dir.path()), after);
    // The first file holds all rows or one full part: 2 rows at 3 a file give 2, and 5 rows give
    // 3.
    QCOMPARE(sheetRows(dir.filePath(QStringLiteral("run.xls"))), qMin(rows, rowsPerFile));
    // What stays is as it was, byte for byte.
    for (const QString& name : after) {
        // Files written by this export are left out of the comparison, since run.xls and possibly
        // run_part2.xls have new contents.
        if (kept.contains(name) && !written->contains(dir.filePath(name)))
            QCOMPARE(contentsOf(dir.filePath(name)), kept.value(name));
    }
}

// Makes the old layout from new sheets by cutting out the code page record, then expects a shorter
// export to remove the parts just as it does with current ones.
void ExportFilesTest::stalePartsOfAnEarlierVersionAreRemoved()
{
    // Versions before the code page record wrote the title row right after
    // the opening record; their parts are the console's own all the same.
    QTemporaryDir dir;
    for (const auto& [name, rows] :
         {std::pair{"run.xls", 3}, std::pair{"run_part2.xls", 3}, std::pair{"run_part3.xls", 1}}) {
        QByteArray bytes = consoleSheet(rows);
        // The opening record takes 12 bytes, a header of 4 and a body of 8. After it come
        // identifier 0x0042, length 2 and the value 0x03B5, which is 949. The check makes sure
        // that the next line removes exactly this record.
        QCOMPARE(bytes.mid(12, 6), QByteArray::fromHex("42000200b503"));
        bytes.remove(12, 6);
        writeFile(dir.filePath(QString::fromLatin1(name)), bytes);
    }

    QVERIFY(
        exportLogFile(dir.filePath(QStringLiteral("run.xls")), GeneratedSheet(2), nullptr, 3).ok());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), QStringList{"run.xls"});
}

// A stale part that cannot be removed does not fail the export, because the new rows are complete
// on disk. It is reported through leftBehind instead.
void ExportFilesTest::stalePartThatStaysIsTold()
{
    // The full second part of an earlier export cannot be removed: it now
    // reads as this export's continuation, and the caller hears so.
    QTemporaryDir dir;
    for (const auto& [name, rows] :
         {std::pair{"run.xls", 3}, std::pair{"run_part2.xls", 3}, std::pair{"run_part3.xls", 1}})
        writeFile(dir.filePath(QString::fromLatin1(name)), consoleSheet(rows));
    const QString stale = dir.filePath(QStringLiteral("run_part2.xls"));
    // The handler answers each file call with 0 to let it pass or with an error number to make it
    // fail. It is set up after the sheets are written and refuses only the removal of this one
    // file.
    const FileCalls calls([&](const FileCall& call) {
        return call.kind == FileCall::Unlink && call.path == stale ? EACCES : 0;
    });
    ExportOptions options;
    options.rowsPerFile = 3;
    QStringList told;
    options.leftBehind = [&told](const Error& error) { told.append(error.message); };

    const Expected<QStringList> written =
        exportLogFile(dir.filePath(QStringLiteral("run.xls")), GeneratedSheet(2), nullptr, options);
    QVERIFY(written.ok());
    QCOMPARE(*written, QStringList{dir.filePath(QStringLiteral("run.xls"))});
    // One report for the part that stayed. The third part is not reported separately.
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains(stale) && told[0].contains(QStringLiteral("Permission denied")) &&
                 told[0].contains(QStringLiteral("part 2 of this export")),
             qPrintable(told[0]));
    // The series ends where a part stays: the third is not taken either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
             QStringList({"run.xls", "run_part2.xls", "run_part3.xls"}));
}

// With KeepExisting a name taken in the meantime must lead to another name, not to an overwritten
// file. The callback runs just before the naming, which makes it the place to create the rival
// file.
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
        // Only the first announcement meets a rival. The second name stays free, so the export can
        // finish.
        if (announced.size() == 1)
            writeFile(name, "the other console's rows");
        // Success lets the naming go ahead.
        return {};
    };
    const Expected<QStringList> written = exportLogFile(name, GeneratedSheet(2), nullptr, options);
    QVERIFY(written.ok());
    const QString second = dir.filePath(QStringLiteral("F1_2026-12-16_08-30-00_2.xls"));
    QCOMPARE(*written, QStringList{second});
    // Announced again under the name it finally took.
    QCOMPARE(announced, QStringList({name, second}));
    QCOMPARE(contentsOf(name), QByteArray("the other console's rows"));
    // Two rows make 180 + 2 * 148 = 476 bytes, so the full sheet arrived under the second name.
    QCOMPARE(QFileInfo(second).size(), 180 + 2 * (138 + 10));
}

namespace {

// Everything below a folder as a test can compare it: per entry its kind,
// permissions and contents (a link's target).
QMap<QString, QString> snapshot(const QString& folder)
{
    QMap<QString, QString> entries;
    const QDir root(folder);
    // Folders still to be read. Links to folders are recorded but not entered, so a link cannot
    // make the walk repeat a folder or run in a circle.
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QString current = pending.takeFirst();
        for (const QString& name : filesIn(current)) {
            const QString path = QDir(current).filePath(name);
            // lstat describes a link itself, where stat would describe what it leads to. The mode,
            // written in octal, holds both the kind of entry and its permissions. Times are left
            // out, since temporary files change a folder's time even when nothing else is
            // different.
            struct stat info = {};
            ::lstat(QFile::encodeName(path).constData(), &info);
            QString what = QString::number(info.st_mode, 8) + u' ';
            if (S_ISLNK(info.st_mode)) {
                what += QFile::symLinkTarget(path);
            } else if (S_ISDIR(info.st_mode)) {
                pending.append(path);
            } else {
                // Hexadecimal text keeps every byte of a binary sheet comparable within a string.
                what += QString::fromLatin1(contentsOf(path).toHex());
            }
            // Keys are relative to the starting folder, for example "target/real.xls", the same
            // form the test table uses.
            entries.insert(root.relativeFilePath(path), what);
        }
    }
    return entries;
}

mode_t permissionsOf(const QString& path)
{
    struct stat info = {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    // Drops the kind of entry and keeps the permission bits, including set-user-ID, set-group-ID
    // and sticky.
    return info.st_mode & 07777;
}

} // namespace

// Covers what may already stand under a name chosen by hand. Giving a new file an existing name
// needs write permission on the folder and not on the old file, so a read-only file is spared only
// if the export looks at its mode. The refusals are expected for root too.
void ExportFilesTest::operatorsFiles_data()
{
    // What the manual export's name holds; where the new sheet lands
    // (empty: refused); the refusal's reason, after the name refused.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("landsIn");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a writable file is replaced, its permissions kept") << "file 640"
                                                                       << "run.xls"
                                                                       << ""
                                                                       << "";
    QTest::newRow("a read-only file is refused") << "file 444"
                                                 << ""
                                                 << "run.xls"
                                                 << "is read-only";
    QTest::newRow("a link is written through") << "link"
                                               << "target/real.xls"
                                               << ""
                                               << "";
    QTest::newRow("a link to a link is written through") << "link to link"
                                                         << "target/real.xls"
                                                         << ""
                                                         << "";
    QTest::newRow("a link to nothing yet makes its target") << "dangling link"
                                                            << "target/new.xls"
                                                            << ""
                                                            << "";
    // The refusal names the link the operator chose and not the file behind it.
    QTest::newRow("a link to a read-only file is refused") << "link to read-only"
                                                           << ""
                                                           << "run.xls"
                                                           << "is read-only";
    QTest::newRow("a folder is refused") << "folder"
                                         << ""
                                         << "run.xls"
                                         << "is a folder";
    QTest::newRow("a link to a folder is refused") << "link to folder"
                                                   << ""
                                                   << "run.xls"
                                                   << "is a folder";
    // run.xls is writable here and still must not change, so all names have to be checked before
    // the first one is replaced.
    QTest::newRow("a read-only second part refuses the whole export") << "read-only part2"
                                                                      << ""
                                                                      << "run_part2.xls"
                                                                      << "is read-only";
}

// Sets up one situation, takes a snapshot and exports. A refusal must leave the whole tree
// identical; a success may change only the entry where the sheet lands.
void ExportFilesTest::operatorsFiles()
{
    QFETCH(QString, setup);
    QFETCH(QString, landsIn);
    QFETCH(QString, refused);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("run.xls"));
    const QString real = dir.filePath(QStringLiteral("target/real.xls"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target")));
    const QByteArray notes("the operator's own notes");
    if (setup.startsWith(QStringLiteral("file "))) {
        writeFile(name, notes);
        // The digits after "file " are read as octal, so "file 640" gives mode 0640.
        QVERIFY(::chmod(QFile::encodeName(name).constData(), setup.mid(5).toUInt(nullptr, 8)) == 0);
    } else if (setup == u"link" || setup == u"link to read-only") {
        writeFile(real, notes);
        if (setup == u"link to read-only")
            QVERIFY(::chmod(QFile::encodeName(real).constData(), 0444) == 0);
        QVERIFY(QFile::link(QStringLiteral("target/real.xls"), name));
    } else if (setup == u"link to link") {
        writeFile(real, notes);
        QVERIFY(QFile::link(QStringLiteral("target/real.xls"), dir.filePath("middle.xls")));
        // Two steps lead to the sheet: run.xls to middle.xls, and that one to target/real.xls.
        // Both links must survive.
        QVERIFY(QFile::link(QStringLiteral("middle.xls"), name));
    } else if (setup == u"dangling link") {
        QVERIFY(QFile::link(QStringLiteral("target/new.xls"), name));
    } else if (setup == u"folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("run.xls")));
        writeFile(dir.filePath(QStringLiteral("run.xls/inside.txt")), notes);
    } else if (setup == u"link to folder") {
        QVERIFY(QFile::link(QStringLiteral("target"), name));
    } else if (setup == u"read-only part2") {
        writeFile(name, notes);
        writeFile(dir.filePath(QStringLiteral("run_part2.xls")), notes);
        QVERIFY(::chmod(QFile::encodeName(dir.filePath("run_part2.xls")).constData(), 0444) == 0);
    }
    // Taken after the permissions are set, so the snapshot includes them.
    const QMap<QString, QString> before = snapshot(dir.path());

    // Five rows at three a part: a second part where the setup has one.
    const int rows = setup == u"read-only part2" ? 5 : 2;
    const Expected<QStringList> written = exportLogFile(name, GeneratedSheet(rows), nullptr, 3);

    if (!refused.isEmpty()) {
        QVERIFY(!written.ok());
        // The whole message is compared: the refused path, a space and the reason.
        QCOMPARE(written.error().message,
                 QDir::toNativeSeparators(dir.filePath(refused)) + u' ' + reason);
        QCOMPARE(written.error().reason, reason);
        QCOMPARE(snapshot(dir.path()), before);
        return;
    }
    QVERIFY2(written.ok(), qPrintable(written.ok() ? QString() : written.error().message));
    // The caller gets the name it asked for, even when the sheet was written to the target of a
    // link.
    QCOMPARE(*written, QStringList{name});
    QCOMPARE(sheetRows(dir.filePath(landsIn)), rows);
    // The links stay links to where they led; nothing else changed or was
    // left beside them.
    QMap<QString, QString> expected = before;
    // The landing place is taken out on both sides because its contents had to change. For a link
    // to nothing it is absent before the export, and removing it has no effect.
    expected.remove(landsIn);
    QMap<QString, QString> now = snapshot(dir.path());
    now.remove(landsIn);
    QCOMPARE(now, expected);
    // The comparison above leaves run.xls out in these cases, so its permissions need a check of
    // their own.
    if (setup.startsWith(QStringLiteral("file ")))
        QCOMPARE(permissionsOf(name), mode_t(setup.mid(5).toUInt(nullptr, 8)));
}

namespace {

// What the export did, in the order the disk was asked to keep it.
struct DiskEvent
{
    enum Kind
    {
        ContentsSynced,
        Announced,
        FolderSynced
    } kind;
    // Set for synced contents only. It identifies the file whatever its name is at that moment.
    quint64 inode = 0;
    // Per part: whether its name already led to the announced file.
    QList<bool> named;
};

} // namespace

// Seven rows at three a file give three parts, so the order is also checked where several names
// have to appear.
void ExportFilesTest::contentsAnnouncementAndNamesReachTheDiskInOrder_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("rows");

    QTest::newRow("automatic, one part") << true << 2;
    QTest::newRow("automatic, three parts") << true << 7;
    QTest::newRow("manual, replacing a file") << false << 2;
    QTest::newRow("manual, three parts") << false << 7;
}

// Records syncs and the announcement as one list of events, then checks the list: each file's
// contents before the announcement, no name in place at the announcement, and afterwards a folder
// sync with all names in place.
void ExportFilesTest::contentsAnnouncementAndNamesReachTheDiskInOrder()
{
    // A name must never lead to contents still in memory only, the journal
    // must know of a file before its name exists, and the rows may count as
    // saved only once the names are on the disk.
    QFETCH(bool, automatic);
    QFETCH(int, rows);

    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("run.xls"));
    if (!automatic)
        writeFile(name, "the former file");
    // Guards events and announced, which the sync handler and the announcement callback share, so
    // that syncs may also arrive from another thread.
    std::mutex mutex;
    QList<DiskEvent> events;
    QVector<ExportedFile> announced;
    // Must be called with the mutex held, because it reads announced. A name counts only if it
    // leads to the announced inode; the former file under the same name has a different one and
    // gives false.
    const auto namedNow = [&announced] {
        QList<bool> named;
        for (const ExportedFile& file : announced) {
            struct stat info = {};
            named.append(::stat(QFile::encodeName(file.name).constData(), &info) == 0 &&
                         quint64(info.st_ino) == file.inode);
        }
        return named;
    };
    FileCalls calls([&](const FileCall& call) {
        if (call.kind != FileCall::Sync)
            return 0;
        std::lock_guard<std::mutex> lock(mutex);
        // A folder sync keeps the names, so the state of the names is noted at this moment.
        // Looking after the export would find them all in place and say nothing about the order.
        if (call.folder)
            events.append({DiskEvent::FolderSynced, 0, namedNow()});
        else
            events.append({DiskEvent::ContentsSynced, call.inode, {}});
        // The sync is only observed here and goes ahead.
        return 0;
    });
    ExportOptions options;
    options.rowsPerFile = 3;
    options.existing =
        automatic ? ExportOptions::Existing::KeepExisting : ExportOptions::Existing::Replace;
    options.beforePublishing = [&](const QVector<ExportedFile>& files) -> Expected<void> {
        std::lock_guard<std::mutex> lock(mutex);
        // Must come before namedNow, which otherwise would go through an empty list and return no
        // entry for the new parts.
        announced = files;
        events.append({DiskEvent::Announced, 0, namedNow()});
        return {};
    };
    const Expected<QStringList> written =
        exportLogFile(name, GeneratedSheet(rows), nullptr, options);
    QVERIFY(written.ok());
    // Rounds up: 2 rows give 4 / 3 = 1 part, 7 rows give 9 / 3 = 3.
    const int parts = (rows + 2) / 3;
    QCOMPARE(announced.size(), parts);

    const auto announcement = std::find_if(events.begin(), events.end(), [](const DiskEvent& e) {
        return e.kind == DiskEvent::Announced;
    });
    QVERIFY(announcement != events.end());
    // Holds in the manual case too: run.xls exists, but still leads to the former file.
    QCOMPARE(announcement->named, QList<bool>(parts, false));
    for (const ExportedFile& file : announced) {
        // The search ends at the announcement, so a file synced later does not count.
        const bool syncedBefore =
            std::any_of(events.begin(), announcement, [&](const DiskEvent& e) {
                return e.kind == DiskEvent::ContentsSynced && e.inode == file.inode;
            });
        QVERIFY2(syncedBefore, qPrintable(file.name));
    }
    // One folder sync is enough, provided that it comes after the announcement and finds every
    // part under its final name. Earlier folder syncs have at least one false entry or none at
    // all.
    const bool namesSynced = std::any_of(announcement, events.end(), [&](const DiskEvent& e) {
        return e.kind == DiskEvent::FolderSynced && e.named == QList<bool>(parts, true);
    });
    QVERIFY(namesSynced);
}

// An empty reasonAbout stands for the folder itself, which is what a failed folder sync must name.
// When every sync fails, the error names the file, because contents are synced before the folder.
void ExportFilesTest::failedSyncsFailTheExport_data()
{
    // Which syncs the disk refuses; whether the name was free; the files
    // in the folder afterwards (the former "run.xls" holds notes).
    QTest::addColumn<QString>("refused");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("reasonAbout");
    QTest::addColumn<QString>("runXlsHolds");

    QTest::newRow("every sync, automatic") << "all" << true << "F1.xls"
                                           << "";
    QTest::newRow("file syncs, automatic") << "files" << true << "F1.xls"
                                           << "";
    // The names were free: taken back, so the rows are written only once.
    QTest::newRow("folder syncs, automatic") << "folders" << true << ""
                                             << "";
    QTest::newRow("every sync, manual") << "all" << false << "run.xls"
                                        << "notes";
    // The operator's file is already replaced by a whole new one; the
    // failure still tells that the name may not outlast a power cut.
    QTest::newRow("folder syncs, manual") << "folders" << false << ""
                                          << "sheet";
}

// Makes the chosen syncs fail with EIO. The export must report that failure and leave no temporary
// file, whether or not the name was in use before.
void ExportFilesTest::failedSyncsFailTheExport()
{
    QFETCH(QString, refused);
    QFETCH(bool, automatic);
    QFETCH(QString, reasonAbout);
    QFETCH(QString, runXlsHolds);

    QTemporaryDir dir;
    const QString name =
        dir.filePath(automatic ? QStringLiteral("F1.xls") : QStringLiteral("run.xls"));
    if (!automatic)
        writeFile(name, "the operator's own notes");
    FileCalls calls([&](const FileCall& call) {
        // Calls other than syncs pass, and so does the kind of sync the case does not mean. With
        // "all" neither exception applies, and every sync fails.
        if (call.kind != FileCall::Sync || (refused == u"files" && call.folder) ||
            (refused == u"folders" && !call.folder))
            return 0;
        return EIO;
    });
    ExportOptions options;
    options.existing =
        automatic ? ExportOptions::Existing::KeepExisting : ExportOptions::Existing::Replace;
    const Expected<QStringList> written = exportLogFile(name, GeneratedSheet(2), nullptr, options);

    QVERIFY(!written.ok());
    QCOMPARE(written.error().reason, QStringLiteral("Input/output error"));
    // The message must name the file by its final name, even though the contents are synced before
    // that name is given.
    const QString about =
        QDir::toNativeSeparators(reasonAbout.isEmpty() ? dir.path() : dir.filePath(reasonAbout));
    QVERIFY2(written.error().message.contains(about + QStringLiteral(": Input/output error")),
             qPrintable(written.error().message));
    if (automatic) {
        // Nothing at all may remain: neither a temporary file nor the automatic name.
        QCOMPARE(filesIn(dir.path()), QStringList());
    } else {
        // One entry in both manual cases. It holds the notes if the contents could not be synced,
        // or the new sheet of 2 rows if only the folder sync failed.
        QCOMPARE(filesIn(dir.path()), QStringList{"run.xls"});
        if (runXlsHolds == u"notes")
            QCOMPARE(contentsOf(name), QByteArray("the operator's own notes"));
        else
            QCOMPARE(sheetRows(name), 2);
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The test class is declared in a
// .cpp file, which is why its moc output has to be included after it.
QTEST_GUILESS_MAIN(ExportFilesTest)
#include "tst_exportfiles.moc"
