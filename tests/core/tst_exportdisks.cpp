// Exports onto a disk without unnamed files, renames that keep a name or
// links (FAT through FUSE, as a USB stick or a share), exports killed at
// every step there and on the local disk, and what a killed or failed
// export leaves for the next one to clear away.
#include "SheetFakes.h"
#include "core/export/ExportLeftovers.h"
#include "core/export/LogFileExport.h"
#include "core/journal/ConsoleJournal.h"
#include "core/journal/JournalRecovery.h"
#include "support/FatDisk.h"
#include "support/FileBytes.h"
#include "support/FileCalls.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zel;
using namespace zel::test;

namespace {

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The labels of a sheet's data rows, in order; none for a file that is not
// a whole sheet (no closing record at its very end).
QStringList rowLabels(const QString& path)
{
    const QList<Record> records = fileRecords(path);
    if (records.isEmpty() || records.first().id != kBof || records.last().id != kEof)
        return {};
    QStringList labels;
    for (const Record& record : records) {
        if (record.isLabel() && record.column() == 0 && record.row() > 0)
            labels.append(QString::fromLatin1(record.labelBytes()));
    }
    return labels;
}

QString label(int row)
{
    std::array<QString, kSheetCellCount> texts;
    GeneratedSheet(row + 1).rowTexts(row, texts);
    return texts[0];
}

// Fills a folder from "name=what" entries: a number is a sheet holding that
// many rows, anything else a file of the operator's with that text.
void fill(const QString& folder, const QStringList& entries)
{
    for (const QString& entry : entries) {
        const QString name = entry.section(u'=', 0, 0);
        const QString what = entry.section(u'=', 1);
        bool isNumber = false;
        const int rows = what.toInt(&isNumber);
        if (isNumber)
            QVERIFY(exportLogFile(QDir(folder).filePath(name), GeneratedSheet(rows), nullptr).ok());
        else
            writeFile(QDir(folder).filePath(name), what.toUtf8());
    }
}

} // namespace

class ExportDisksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void exportsOnAFatDisk_data();
    void exportsOnAFatDisk();
    void killedExports_data();
    void killedExports();
    void leftovers_data();
    void leftovers();
    void leftoversOfEveryFolderGo();
    void ownLeftoversGoAtTheNextExport_data();
    void ownLeftoversGoAtTheNextExport();
    void aFolderIsReadAgainOnlyAfterAFailure();

private:
    // A fresh folder on the disk the row names ("fat" or "local").
    QString freshFolder(const QString& disk);

    std::unique_ptr<FatDisk> m_fat;
    QTemporaryDir m_local;
    int m_folders = 0;
};

void ExportDisksTest::initTestCase()
{
    m_fat = std::make_unique<FatDisk>();
    QVERIFY(m_local.isValid());
}

void ExportDisksTest::cleanupTestCase()
{
    m_fat.reset();
}

QString ExportDisksTest::freshFolder(const QString& disk)
{
    const QString base = disk == u"fat" ? m_fat->path() : m_local.path();
    const QString folder = QDir(base).filePath(QStringLiteral("case%1").arg(++m_folders));
    return QDir().mkpath(folder) ? folder : QString();
}

void ExportDisksTest::exportsOnAFatDisk_data()
{
    // Whether the name was chosen by an automatic export; what the folder
    // holds before ("name=what", see fill()); the rows and rows per part;
    // whether another console takes the name just before it is given; the
    // files the export returns.
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("rowsPerFile");
    QTest::addColumn<bool>("takenMeanwhile");
    QTest::addColumn<QStringList>("written");

    const int m = kMaxSheetDataRows;
    QTest::newRow("automatic, a free name")
        << true << QStringList{} << 2 << m << false << QStringList{"F1.xls"};
    QTest::newRow("automatic, the name taken")
        << true << QStringList{"F1.xls=another console's rows"} << 2 << m << false
        << QStringList{"F1_2.xls"};
    QTest::newRow("automatic, the name taken meanwhile")
        << true << QStringList{} << 2 << m << true << QStringList{"F1_2.xls"};
    QTest::newRow("automatic, three parts")
        << true << QStringList{} << 7 << 3 << false
        << QStringList{"F1.xls", "F1_part2.xls", "F1_part3.xls"};
    QTest::newRow("manual, a new name")
        << false << QStringList{} << 2 << m << false << QStringList{"F1.xls"};
    QTest::newRow("manual, replacing a file")
        << false << QStringList{"F1.xls=the operator's own notes"} << 2 << m << false
        << QStringList{"F1.xls"};
    QTest::newRow("manual, replacing a full series")
        << false << QStringList{"F1.xls=3", "F1_part2.xls=3", "F1_part3.xls=1"} << 2 << 3 << false
        << QStringList{"F1.xls"};
}

void ExportDisksTest::exportsOnAFatDisk()
{
    QFETCH(bool, automatic);
    QFETCH(QStringList, before);
    QFETCH(int, rows);
    QFETCH(int, rowsPerFile);
    QFETCH(bool, takenMeanwhile);
    QFETCH(QStringList, written);
    if (!m_fat->mounted())
        QSKIP(qPrintable(m_fat->whyNot()));

    const QString folder = freshFolder(QStringLiteral("fat"));
    fill(folder, before);
    const QString name = QDir(folder).filePath(QStringLiteral("F1.xls"));
    ExportOptions options;
    options.rowsPerFile = rowsPerFile;
    options.existing =
        automatic ? ExportOptions::Existing::KeepExisting : ExportOptions::Existing::Replace;
    int announcements = 0;
    options.beforePublishing = [&](const QVector<ExportedFile>&) -> Expected<void> {
        if (takenMeanwhile && ++announcements == 1)
            writeFile(name, "another console's rows");
        return {};
    };
    const Expected<QStringList> result =
        exportLogFile(name, GeneratedSheet(rows), nullptr, options);
    QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().message));

    QStringList expectedNames;
    for (const QString& file : written)
        expectedNames.append(QDir(folder).filePath(file));
    QCOMPARE(*result, expectedNames);
    QStringList labels;
    for (const QString& file : *result)
        labels += rowLabels(file);
    QStringList expectedLabels;
    for (int row = 0; row < rows; ++row)
        expectedLabels.append(label(row));
    QCOMPARE(labels, expectedLabels);
    // Besides the files written only what was there and stays: no staging
    // file, no claim.
    QStringList expectedEntries = written;
    if (automatic && (takenMeanwhile || !before.isEmpty()))
        expectedEntries.append(QStringLiteral("F1.xls"));
    expectedEntries.sort();
    QCOMPARE(entriesOf(folder), expectedEntries);
    if (automatic && (takenMeanwhile || !before.isEmpty()))
        QCOMPARE(contentsOf(name), QByteArray("another console's rows"));
}

void ExportDisksTest::killedExports_data()
{
    // The disk; whether the export is automatic; its rows and rows per part.
    QTest::addColumn<QString>("disk");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("rowsPerFile");

    QTest::newRow("FAT, automatic, one part") << "fat" << true << 4 << kMaxSheetDataRows;
    QTest::newRow("FAT, automatic, three parts") << "fat" << true << 7 << 3;
    QTest::newRow("FAT, manual, three parts") << "fat" << false << 7 << 3;
    QTest::newRow("local, automatic, three parts") << "local" << true << 7 << 3;
    QTest::newRow("local, manual, three parts") << "local" << false << 7 << 3;
}

void ExportDisksTest::killedExports()
{
    // The console, with its journal, exports its rows and is killed at each
    // step the disk is asked to take in turn (a sync, a rename, a link, an
    // unlink); then the next start recovers. Every time, each file under a
    // name is whole, every row is in exactly one file, and nothing is left
    // over.
    QFETCH(QString, disk);
    QFETCH(bool, automatic);
    QFETCH(int, rows);
    QFETCH(int, rowsPerFile);
    if (disk == u"fat" && !m_fat->mounted())
        QSKIP(qPrintable(m_fat->whyNot()));

    for (int killAt = 1;; ++killAt) {
        // The journal stays on the local disk: fusefat fails the first write
        // at the end of a file opened again, which the recovery's marks are.
        const QString work = freshFolder(QStringLiteral("local"));
        const QString temp = QDir(work).filePath(QStringLiteral("temp"));
        const QString autoSave = QDir(work).filePath(QStringLiteral("AutoSave"));
        QVERIFY(QDir().mkpath(temp));
        if (disk == u"fat")
            QVERIFY(QFile::link(freshFolder(disk), autoSave));
        else
            QVERIFY(QDir().mkpath(autoSave));
        // A manual export replaces a file of the operator's.
        const QString target = QDir(autoSave).filePath(QStringLiteral("run.xls"));
        if (!automatic)
            writeFile(target, "the operator's own notes");

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            int calls = 0;
            // The journal's own sync thread runs on its own time: not a step.
            const FileCalls steps([&](const FileCall& call) {
                if (call.thread != "journal-sync" && ++calls == killAt)
                    ::kill(::getpid(), SIGKILL);
                return 0;
            });
            Expected<std::unique_ptr<ConsoleJournal>> opened = ConsoleJournal::open(temp);
            if (!opened)
                ::_exit(3);
            const std::unique_ptr<ConsoleJournal> journal = opened.takeValue();
            const GeneratedSheet sheet(rows);
            for (int row = 0; row < rows; ++row) {
                std::array<QString, kSheetCellCount> texts;
                sheet.rowTexts(row, texts);
                if (!journal->rowLogged(1, row, 46000.0 + row / 86400.0, texts))
                    ::_exit(4);
            }
            ExportOptions options;
            options.rowsPerFile = rowsPerFile;
            options.existing = automatic ? ExportOptions::Existing::KeepExisting
                                         : ExportOptions::Existing::Replace;
            options.beforePublishing = [&](const QVector<ExportedFile>& files) {
                return journal->exportStarting(1, files);
            };
            const QString name =
                automatic ? QDir(autoSave).filePath(QStringLiteral("F1.xls")) : target;
            if (!exportLogFile(name, sheet, nullptr, options))
                ::_exit(5);
            journal->rowsSettled(1);
            // Ended without a clean close: the next start reads the journal.
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        QVERIFY2(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0),
                 qPrintable(
                     QStringLiteral("step %1: the export ended with %2").arg(killAt).arg(status)));

        ManualClock clock;
        const RecoveryReport report = recoverAbandonedJournals(temp, work, clock);
        const QString step = QStringLiteral("killed at step %1").arg(killAt);
        QVERIFY2(report.failures.isEmpty(),
                 qPrintable(step + QStringLiteral(": ") + report.failures.join(u'\n')));
        QStringList labels;
        for (const QString& entry : entriesOf(autoSave)) {
            const QString path = QDir(autoSave).filePath(entry);
            if (entry == u"run.xls" && contentsOf(path) == "the operator's own notes")
                continue;
            const QStringList held = rowLabels(path);
            QVERIFY2(!held.isEmpty(), qPrintable(step + QStringLiteral(": ") + entry +
                                                 QStringLiteral(" is no whole sheet")));
            labels += held;
        }
        labels.sort();
        QStringList expected;
        for (int row = 0; row < rows; ++row)
            expected.append(label(row));
        QVERIFY2(labels == expected,
                 qPrintable(step + QStringLiteral(": the files hold ") + labels.join(u", ")));
        QCOMPARE(QDir(temp).entryList({QStringLiteral("*.journal")}, QDir::Files), QStringList());
        if (!killed)
            break;
    }
}

void ExportDisksTest::leftovers_data()
{
    // What the folder holds ("name=what"; "claim" is the claim marker of
    // the token below); which of the files a running export holds; what is
    // there after the next export (to "next.xls") has looked.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("after");

    const QString staging = QStringLiteral(".F1.xls.zel-0123456789abcdef.tmp");
    QTest::newRow("a dead export's staging file and claim go")
        << QStringList{staging + "=rows", "F1.xls=claim"} << QStringList{}
        << QStringList{"next.xls"};
    QTest::newRow("a name that holds more than the claim stays")
        << QStringList{staging + "=rows", "F1.xls=sheet"} << QStringList{}
        << QStringList{"F1.xls", "next.xls"};
    QTest::newRow("a running export's files stay")
        << QStringList{staging + "=rows", "F1.xls=claim"} << QStringList{staging}
        << QStringList{staging, "F1.xls", "next.xls"};
    QTest::newRow("names that only look alike stay")
        << QStringList{".F1.xls.zel-12345.tmp=x", "F1.xls.zel-0123456789abcdef.tmp=x",
                       ".F1.xls.zel-0123456789ABCDEF.tmp=x", ".F1.xls.0123456789abcdef.tmp=x"}
        << QStringList{}
        << QStringList{".F1.xls.0123456789abcdef.tmp", ".F1.xls.zel-0123456789ABCDEF.tmp",
                       ".F1.xls.zel-12345.tmp", "F1.xls.zel-0123456789abcdef.tmp", "next.xls"};
}

void ExportDisksTest::leftovers()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, held);
    QFETCH(QStringList, after);

    const QString folder = freshFolder(QStringLiteral("local"));
    for (const QString& entry : before) {
        const QString name = entry.section(u'=', 0, 0);
        const QString what = entry.section(u'=', 1);
        const QString path = QDir(folder).filePath(name);
        if (what == u"claim")
            writeFile(path, claimMarker(QStringLiteral("0123456789abcdef")));
        else if (what == u"sheet")
            QVERIFY(exportLogFile(path, GeneratedSheet(1), nullptr).ok());
        else
            writeFile(path, what.toUtf8());
    }
    std::vector<int> locks;
    for (const QString& name : held) {
        const int fd = ::open(QFile::encodeName(QDir(folder).filePath(name)).constData(),
                              O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0);
        locks.push_back(fd);
    }
    QVERIFY(
        exportLogFile(QDir(folder).filePath(QStringLiteral("next.xls")), GeneratedSheet(1), nullptr)
            .ok());
    for (const int fd : locks)
        ::close(fd);
    after.sort();
    QCOMPARE(entriesOf(folder), after);
}

void ExportDisksTest::leftoversOfEveryFolderGo()
{
    // A folder once cleared stands for itself only: the next folder an
    // export writes to is cleared too, its neighbour as well as its parent's.
    const QString staging = QStringLiteral(".F1.xls.zel-0123456789abcdef.tmp");
    const QString first = freshFolder(QStringLiteral("local"));
    const QStringList others{freshFolder(QStringLiteral("local")),
                             QDir(first).filePath(QStringLiteral("inner"))};
    QVERIFY(QDir().mkpath(others[1]));
    for (const QString& folder : QStringList{first} + others) {
        writeFile(QDir(folder).filePath(staging), "rows");
        QVERIFY(exportLogFile(QDir(folder).filePath(QStringLiteral("next.xls")), GeneratedSheet(1),
                              nullptr)
                    .ok());
        QVERIFY2(!QFile::exists(QDir(folder).filePath(staging)), qPrintable(folder));
    }
}

void ExportDisksTest::ownLeftoversGoAtTheNextExport_data()
{
    // The disk; whether the exports are automatic; the calls the disk fails
    // during one export, after an earlier export has cleared the folder
    // ("sync", "rename", "unlink", or "unlink <file name>" for that name
    // only); what the folder then holds (a staging token shown as <token>).
    QTest::addColumn<QString>("disk");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QStringList>("leftover");

    const QString staging = QStringLiteral(".F1.xls.zel-<token>.tmp");
    QTest::newRow("FAT, the stick pulled while the contents are synced")
        << "fat" << true << QStringList{"sync", "unlink"} << QStringList{staging, "first.xls"};
    QTest::newRow("FAT, a claim that could not be taken back")
        << "fat" << true << QStringList{"rename", "unlink F1.xls"}
        << QStringList{staging, "F1.xls", "first.xls"};
    QTest::newRow("local, a replacing name that could not be taken back")
        << "local" << false << QStringList{"rename", "unlink"} << QStringList{staging, "first.xls"};
}

void ExportDisksTest::ownLeftoversGoAtTheNextExport()
{
    // What an export of this console could not remove is cleared by its next
    // export into the folder, although the folder was cleared before: a claim
    // left on the name would push the next automatic export to F1_2.xls.
    QFETCH(QString, disk);
    QFETCH(bool, automatic);
    QFETCH(QStringList, failing);
    QFETCH(QStringList, leftover);
    if (disk == u"fat" && !m_fat->mounted())
        QSKIP(qPrintable(m_fat->whyNot()));

    const QString folder = freshFolder(disk);
    const QString name = QDir(folder).filePath(QStringLiteral("F1.xls"));
    ExportOptions options;
    options.existing =
        automatic ? ExportOptions::Existing::KeepExisting : ExportOptions::Existing::Replace;
    QVERIFY(exportLogFile(QDir(folder).filePath(QStringLiteral("first.xls")), GeneratedSheet(1),
                          nullptr, options)
                .ok());
    {
        static const QHash<int, QString> kinds{
            {FileCall::Sync, "sync"}, {FileCall::Rename, "rename"}, {FileCall::Unlink, "unlink"}};
        const FileCalls faults([&](const FileCall& call) {
            const QString kind = kinds.value(call.kind);
            const bool fails = failing.contains(kind) ||
                               failing.contains(kind + u' ' + QFileInfo(call.path).fileName());
            return fails ? EIO : 0;
        });
        QVERIFY(!exportLogFile(name, GeneratedSheet(2), nullptr, options).ok());
    }
    QStringList left = entriesOf(folder);
    left.replaceInStrings(QRegularExpression(QStringLiteral("zel-[0-9a-f]{16}")),
                          QStringLiteral("zel-<token>"));
    QCOMPARE(left, leftover);

    const Expected<QStringList> written = exportLogFile(name, GeneratedSheet(3), nullptr, options);
    QVERIFY2(written.ok(), qPrintable(written.ok() ? QString() : written.error().message));
    QCOMPARE(*written, QStringList{name});
    QCOMPARE(rowLabels(name), QStringList({label(0), label(1), label(2)}));
    QCOMPARE(entriesOf(folder), QStringList({"F1.xls", "first.xls"}));
}

void ExportDisksTest::aFolderIsReadAgainOnlyAfterAFailure()
{
    // A folder of thousands of exports is read for leftovers once, not at
    // every export; a failed export has it read once more.
    const QString folder = freshFolder(QStringLiteral("local"));
    std::atomic<int> reads = 0;
    std::atomic<bool> syncsFail = false;
    const FileCalls calls([&](const FileCall& call) {
        if (call.kind == FileCall::ListFolder && call.path == folder)
            ++reads;
        return call.kind == FileCall::Sync && syncsFail ? EIO : 0;
    });
    ExportOptions options;
    options.existing = ExportOptions::Existing::KeepExisting;
    // Whether the export fails; how often the folder has been read after it.
    const std::pair<bool, int> steps[] = {
        {false, 1}, {false, 1}, {true, 1}, {false, 2}, {false, 2}};
    for (const auto& [fails, readsAfter] : steps) {
        syncsFail = fails;
        const bool ok = exportLogFile(QDir(folder).filePath(QStringLiteral("F1.xls")),
                                      GeneratedSheet(1), nullptr, options)
                            .ok();
        QCOMPARE(ok, !fails);
        QCOMPARE(reads.load(), readsAfter);
    }
}

QTEST_GUILESS_MAIN(ExportDisksTest)
#include "tst_exportdisks.moc"
