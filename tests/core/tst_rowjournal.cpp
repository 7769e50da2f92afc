// The row journal: what it keeps, what a cut or damaged journal still
// yields, which journals count as abandoned, and the recovery into files.
#include "core/export/ExportNames.h"
#include "core/export/LogFileExport.h"
#include "core/journal/ConsoleJournal.h"
#include "core/journal/JournalRecovery.h"
#include "core/journal/RowJournal.h"
#include "core/xls/Cp949Codec.h"
#include "support/FileBytes.h"
#include "support/FileFlags.h"
#include "support/ManualClock.h"
#include "support/SmallDisk.h"
#include "support/XlsRecords.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace zel;
using namespace zel::test;
using zel::test::FileFlag;
using zel::test::fileRecords;
using zel::test::ManualClock;
using zel::test::Record;
using zel::test::SmallDisk;

namespace {

// Builds the texts of one row. Only the date and the fifth text vary, so the date serves as the
// row's identity when labels are counted later.
std::array<QString, kJournalTexts> rowTexts(const QString& dateText, int tc1 = 900)
{
    return {dateText,
            QStringLiteral("7.60E+02"),
            QStringLiteral("10"),
            QStringLiteral("754"),
            QString::number(tc1),
            QStringLiteral("850"),
            QStringLiteral("600"),
            QStringLiteral("300")};
}

// The number is a running row number and not held below 60; the large recovery test goes far past
// that. The Korean letters also take the label through the CP949 code page and back.
QString dateText(int second)
{
    return QStringLiteral("26. 12. 16. 오전 8시 30분 %1초 KST").arg(second);
}

// Sequences of the furnace's unsettled rows.
QList<quint32> sequences(const JournalContents& contents, int furnace)
{
    // Furnaces count from 1 and the array from 0, hence the minus one.
    QList<quint32> list;
    for (const JournalRow& row : contents.unsettled[size_t(furnace - 1)])
        list.append(row.sequence);
    return list;
}

// The labels of column 0, rows 1.., of a sheet file, in the order written:
// a row written twice shows twice.
QStringList dateLabels(const QString& path)
{
    QStringList labels;
    for (const Record& record : fileRecords(path)) {
        // Row 0 is left out, so captions are not counted as dates. Repeated labels are kept, as
        // the tests need to see a row that was written twice.
        if (record.isLabel() && record.row() > 0 && record.column() == 0)
            labels.append(fromCp949(record.labelBytes()));
    }
    return labels;
}

// A pid that belonged to a process that has ended.
qint64 endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForFinished();
    return process.processId() ? process.processId() : 999999;
}

// A console's journal in `folder` with `rows` rows of furnace `furnace`,
// dated from `first` on.
void logRows(ConsoleJournal& journal, int furnace, int first, int rows)
{
    // The loop number is used as row number, as date and as the time's offset, so a row can be
    // traced by its label. A failing QVERIFY here returns from this helper only: the test is
    // marked as failed, but its caller runs on.
    for (int s = first; s < first + rows; ++s)
        QVERIFY(journal.rowLogged(furnace, s, 46000.0 + s, rowTexts(dateText(s))).ok());
}

// Date labels of every sheet in a folder, in name order, with their count.
QMap<QString, int> labelCounts(const QString& folder)
{
    // Counts over all sheets of the folder together, so a row that ended up in two files shows 2
    // and a lost row is missing from the map.
    QMap<QString, int> counts;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.xls")}, QDir::Files, QDir::Name)) {
        for (const QString& label : dateLabels(dir.filePath(name)))
            ++counts[label];
    }
    return counts;
}

QMap<QString, int> onceEach(int first, int rows)
{
    // The counterpart of labelCounts(): comparing the two maps finds lost, doubled and foreign
    // rows in one step. onceEach(5, 3) expects rows 5, 6 and 7 once each.
    QMap<QString, int> counts;
    for (int s = first; s < first + rows; ++s)
        counts[dateText(s)] = 1;
    return counts;
}

using LabelCounts = QMap<QString, int>;

// Fills the disk that `filler` is on with a file of that name.
void fillDisk(const QString& filler)
{
    QFile file(filler);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // The flush belongs to the condition, because write() can succeed into QFile's buffer and the
    // full disk shows only when the buffer goes out. The file stays after the function returns and
    // holds the space until a test removes it.
    while (file.write(block) == block.size() && file.flush()) {
    }
}

// A console's working folder with its temp and AutoSave folders.
struct WorkFolder
{
    // AutoSave has to exist beforehand: recovery writes its sheets there and reports a failure
    // when the folder is missing.
    WorkFolder()
    {
        QDir(dir.path()).mkpath(QStringLiteral("temp"));
        QDir(dir.path()).mkpath(QStringLiteral("AutoSave"));
    }
    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }
    QString temp() const { return dir.filePath(QStringLiteral("temp")); }

    // Deletes the folder and all it contains when the WorkFolder goes out of scope, so paths taken
    // from it are valid only as long as it lives.
    QTemporaryDir dir;
};

// Journal rows as the sheet writer reads a data view.
class RowsSource final : public SheetSource
{
public:
    RowsSource(int first, int rows) : m_first(first), m_rows(rows) {}
    int rowCount() const override { return m_rows; }
    QString columnCaption(int column) const override { return QStringLiteral("c%1").arg(column); }
    void rowTexts(int row, std::array<QString, kSheetCellCount>& texts) const override
    {
        // The leading :: is needed because the member function of the same name hides the free
        // one. The copy takes all journal texts, so kSheetCellCount must not be smaller than
        // kJournalTexts.
        const auto all = ::rowTexts(dateText(m_first + row));
        std::copy(all.begin(), all.end(), texts.begin());
    }

private:
    int m_first;
    int m_rows;
};

} // namespace

class RowJournalTest : public QObject
{
    Q_OBJECT

private slots:
    void keepsRowsUntilSettled();
    void cutJournalYieldsEveryWholeRow();
    void damagedRecordIsSkipped_data();
    void damagedRecordIsSkipped();
    void journalOfARunningConsoleIsNotTaken();
    void journalOfAnEndedConsoleIsTaken_data();
    void journalOfAnEndedConsoleIsTaken();
    void cleanCloseLeavesNothing();
    void recoveryWritesUnsettledRowsOnce();
    void failedRecoveryKeepsTheJournal();
    void journalHeldByALiveProcessIsNotTaken();
    void journalStaysSmall();
    void fullDiskKeepsEveryRow();
    void exportWhileTheJournalFailsIsNotRecovered_data();
    void exportWhileTheJournalFailsIsNotRecovered();
    void removedFolderIsMadeAgain();
    void discardedRowsStayDiscarded_data();
    void discardedRowsStayDiscarded();
    void interruptedExportEndsInExactlyOnePlace_data();
    void interruptedExportEndsInExactlyOnePlace();
    void recoveryStopsBetweenFilesWhenAsked();
    void rowTheJournalCannotGiveIsToldBlank();
    void recoveryOfMoreRowsThanASheetHolds();
    void reopenThatCannotCutLeavesNothingOpen_data();
    void reopenThatCannotCutLeavesNothingOpen();
};

void RowJournalTest::keepsRowsUntilSettled()
{
    QTemporaryDir dir;
    auto opened = ConsoleJournal::open(dir.path());
    QVERIFY(opened.ok());
    std::unique_ptr<ConsoleJournal> journal = opened.takeValue();
    // These rows get sequences 1 to 3. Sequences are counted per furnace and run on after an
    // export, which is why the checks expect 4 for furnace 1's next row while furnace 3 starts at
    // 1.
    for (int s = 0; s < 3; ++s)
        QVERIFY(journal->rowLogged(1, s, 46000.0 + s, rowTexts(dateText(s))).ok());
    QVERIFY(journal->rowsSettled(1).ok()); // an export of the three rows
    QVERIFY(journal->rowLogged(1, 3, 46000.5, rowTexts(dateText(3), -150)).ok());
    QVERIFY(journal->rowLogged(3, 0, 46001.0, rowTexts(dateText(9))).ok());
    QVERIFY(journal->rowLogged(3, 1, 46001.5, rowTexts(dateText(10))).ok());

    const Expected<JournalContents> read = readJournal(journal->path());
    QVERIFY(read.ok());
    QVERIFY(!read->damaged);
    QCOMPARE(sequences(*read, 1), QList<quint32>{4});
    QCOMPARE(sequences(*read, 2), QList<quint32>{});
    QCOMPARE(sequences(*read, 3), QList<quint32>({1, 2}));
    // Row number and sequence are separate: this row was logged with number 3 and carries sequence
    // 4.
    const JournalRow& row = read->unsettled[0].first();
    QCOMPARE(row.number, 3);
    QCOMPARE(row.loggedAt, 46000.5);
    QCOMPARE(row.texts, rowTexts(dateText(3), -150));
}

void RowJournalTest::cutJournalYieldsEveryWholeRow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("whole.journal"));
    QList<qint64> recordEnds;
    {
        // Lives in a block of its own, so the file is closed before its bytes are read back.
        JournalFile file;
        QVERIFY(file.create(path).ok());
        for (int s = 0; s < 4; ++s) {
            QVERIFY(
                file.appendRow({2, quint32(s + 1), s, 46000.0 + s, rowTexts(dateText(s))}).ok());
            // Takes the size from the file system after each append, which gives the true record
            // ends only if an append has reached the file by the time it returns.
            recordEnds.append(QFileInfo(path).size());
        }
    }
    const QByteArray whole = contentsOf(path);
    // A power cut may end the file at any byte.
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        const QString cutPath = dir.filePath(QStringLiteral("cut.journal"));
        QFile out(cutPath);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(whole.left(cut));
        out.close();
        const Expected<JournalContents> read = readJournal(cutPath);
        QVERIFY(read.ok());
        // A row counts as whole when its record ends at or before the cut. A cut one byte short of
        // the second record's end must therefore yield one row.
        const int wholeRows = int(std::count_if(recordEnds.begin(), recordEnds.end(),
                                                [cut](qint64 end) { return end <= cut; }));
        QCOMPARE(read->unsettled[1].size(), wholeRows);
        // The first record starts after an 8-byte header, so a file cut at 8 is a sound journal
        // without rows. An empty file is not damaged either, but a cut at 1 to 7 bytes, inside the
        // header, is. In each of these cases reading itself succeeds.
        const bool atRecordEnd = cut == 8 || recordEnds.contains(cut);
        QCOMPARE(read->damaged, cut != 0 && !atRecordEnd);
    }
}

void RowJournalTest::damagedRecordIsSkipped_data()
{
    QTest::addColumn<int>("damagedRecord");
    QTest::addColumn<int>("at");
    QTest::addColumn<QList<quint32>>("kept");

    QTest::newRow("a flipped bit in a row's texts") << 1 << 20 << QList<quint32>({1, 3, 4});
    // With the length wrong, the reader cannot step over the record by it and has to find the
    // start of the third record another way.
    QTest::newRow("a flipped bit in a length") << 1 << 0 << QList<quint32>({1, 3, 4});
    QTest::newRow("the first record") << 0 << 5 << QList<quint32>({2, 3, 4});
    QTest::newRow("the last record") << 3 << 30 << QList<quint32>({1, 2, 3});
}

void RowJournalTest::damagedRecordIsSkipped()
{
    QFETCH(int, damagedRecord);
    QFETCH(int, at);
    QFETCH(QList<quint32>, kept);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.journal"));
    QList<qint64> starts;
    {
        JournalFile file;
        QVERIFY(file.create(path).ok());
        for (quint32 s = 1; s <= 4; ++s) {
            // The size before each append is where that record starts. With the end of the file
            // added after the loop there are five entries for four records, so the length of the
            // last record can be worked out like the others.
            starts.append(file.size());
            QVERIFY(file.appendRow({1, s, int(s), 46000.0 + s, rowTexts(dateText(int(s)))}).ok());
        }
        starts.append(file.size());
    }
    QByteArray bytes = contentsOf(path);
    // The flip changes a single bit at the given offset within the chosen record; the other
    // records and the file's length stay as written.
    const qint64 flipped = starts[damagedRecord] + at;
    bytes[flipped] = char(bytes[flipped] ^ 0x40);
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
    out.close();

    const Expected<JournalContents> read = readJournal(path);
    QVERIFY(read.ok());
    QVERIFY(read->damaged);
    // Every whole record after the damage is still read, and the damage is
    // counted to the byte.
    QCOMPARE(sequences(*read, 1), kept);
    // Skipping too little or too much would show here: the count has to be the length of the
    // damaged record and nothing beyond it.
    QCOMPARE(read->skippedBytes, starts[damagedRecord + 1] - starts[damagedRecord]);
}

void RowJournalTest::journalOfARunningConsoleIsNotTaken()
{
    QTemporaryDir dir;
    auto first = ConsoleJournal::open(dir.path());
    auto second = ConsoleJournal::open(dir.path());
    // Both journals stay open to the end of the test, as with two running consoles. Each call
    // passes the caller's own journal path, so the only candidate left is the other console's.
    QVERIFY(first.ok() && second.ok());
    QVERIFY((*first)->path() != (*second)->path());
    // Two consoles in one folder: neither takes the other's journal.
    QVERIFY(takeAbandonedJournals(dir.path(), (*second)->path()).empty());
    QVERIFY(takeAbandonedJournals(dir.path(), (*first)->path()).empty());
}

void RowJournalTest::journalOfAnEndedConsoleIsTaken_data()
{
    QTest::addColumn<bool>("lockLeftBehind");
    QTest::addColumn<qint64>("lockPid");
    QTest::newRow("ended without a clean close") << false << qint64(0);
    QTest::newRow("killed, its lock left behind") << true << endedProcessId();
    // In a container every console is process 1: the id names a live process.
    QTest::newRow("killed as process 1") << true << qint64(1);
}

void RowJournalTest::journalOfAnEndedConsoleIsTaken()
{
    QFETCH(bool, lockLeftBehind);
    QFETCH(qint64, lockPid);
    QTemporaryDir dir;
    QString path;
    {
        // Going out of scope without discard() stands for a console that ended badly: the journal
        // file stays and its lock is given up.
        auto journal = ConsoleJournal::open(dir.path());
        QVERIFY(journal.ok());
        path = (*journal)->path();
        QVERIFY((*journal)->rowLogged(2, 0, 46000.0, rowTexts(dateText(0))).ok());
    }
    if (lockLeftBehind) {
        // What a kill leaves: the lock file of a process that is gone.
        QFile lock(path + QLatin1String(ConsoleJournal::kLockSuffix));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // Process id, application name and host name, a line each, make the file look like one a
        // console wrote. Nothing locks it, so the journal has to count as abandoned whatever the
        // id says.
        lock.write(QByteArray::number(lockPid) + "\n" +
                   QCoreApplication::applicationName().toUtf8() + "\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
    }
    // Kept in a variable on purpose, because the entries hold the journals. If they were destroyed
    // before the second call below, that call could take the journal again.
    std::vector<AbandonedJournal> taken = takeAbandonedJournals(dir.path());
    QCOMPARE(taken.size(), size_t(1));
    QCOMPARE(taken.front().path, path);
    // Held now: a second console starting at the same time leaves it alone.
    QVERIFY(takeAbandonedJournals(dir.path()).empty());
}

void RowJournalTest::cleanCloseLeavesNothing()
{
    QTemporaryDir dir;
    auto journal = ConsoleJournal::open(dir.path());
    QVERIFY(journal.ok());
    QVERIFY((*journal)->rowLogged(1, 0, 46000.0, rowTexts(dateText(0))).ok());
    (*journal)->discard();
    // Hidden files are listed as well, so neither a lock nor any other leftover can escape the
    // check.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void RowJournalTest::recoveryWritesUnsettledRowsOnce()
{
    WorkFolder work;
    const QString temp = work.temp();
    {
        auto journal = ConsoleJournal::open(temp);
        QVERIFY(journal.ok());
        for (int s = 0; s < 5; ++s)
            QVERIFY((*journal)->rowLogged(1, s, 46000.0 + s, rowTexts(dateText(s))).ok());
        // Settles rows 0 to 4, which leaves 5, 6 and 7 for recovery. The single row of furnace 4
        // is untouched by this, as settling goes by furnace.
        QVERIFY((*journal)->rowsSettled(1).ok());
        for (int s = 5; s < 8; ++s)
            QVERIFY((*journal)->rowLogged(1, s, 46000.0 + s, rowTexts(dateText(s))).ok());
        QVERIFY((*journal)->rowLogged(4, 0, 46000.0, rowTexts(dateText(40))).ok());
    } // ends without a clean close

    // The clock stands still, so the time stamp in the recovered files' names is known in advance.
    ManualClock clock(QDateTime(QDate(2026, 12, 17), QTime(6, 5, 4)));
    const QString workDir = QDir::toNativeSeparators(work.path());
    const RecoveryReport report = recoverAbandonedJournals(temp, workDir, clock);
    QVERIFY2(report.failures.isEmpty(), qPrintable(report.failures.join('\n')));
    QCOMPARE(report.recovered.size(), 2);
    QCOMPARE(report.recovered[0].furnace, 1);
    QCOMPARE(report.recovered[0].rows, 3);
    QCOMPARE(report.recovered[1].furnace, 4);
    const QString first =
        work.filePath(QStringLiteral("AutoSave/F1_2026-12-17_06-05-04_recovered.xls"));
    QCOMPARE(report.recovered[0].files, QStringList{QDir::toNativeSeparators(first)});
    QCOMPARE(dateLabels(first), QStringList({dateText(5), dateText(6), dateText(7)}));
    QCOMPARE(
        dateLabels(work.filePath(QStringLiteral("AutoSave/F4_2026-12-17_06-05-04_recovered.xls"))),
        QStringList{dateText(40)});
    // The journal is gone with its rows: a second start recovers nothing.
    QVERIFY(QDir(temp).entryList(QDir::Files).isEmpty());
    // Runs with the same clock, so a second recovery of the same rows would aim at the same file
    // names; the empty report shows that none was tried.
    QVERIFY(recoverAbandonedJournals(temp, workDir, clock).recovered.isEmpty());
}

void RowJournalTest::failedRecoveryKeepsTheJournal()
{
    // A plain temporary folder instead of a WorkFolder, because that one would create AutoSave and
    // the recovery could not fail.
    QTemporaryDir work;
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("temp")));
    const QString temp = work.filePath(QStringLiteral("temp"));
    {
        auto journal = ConsoleJournal::open(temp);
        QVERIFY(journal.ok());
        QVERIFY((*journal)->rowLogged(2, 0, 46000.0, rowTexts(dateText(0))).ok());
    }
    ManualClock clock;
    const QString workDir = QDir::toNativeSeparators(work.path());
    RecoveryReport report = recoverAbandonedJournals(temp, workDir, clock); // no AutoSave folder
    QVERIFY(report.recovered.isEmpty());
    QCOMPARE(report.failures.size(), 1);
    QVERIFY2(report.failures[0].contains(QStringLiteral("No such file or directory")),
             qPrintable(report.failures[0]));

    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("AutoSave")));
    // The failed attempt must have left the journal in place and let go of its lock, or this
    // second attempt would find nothing to take.
    report = recoverAbandonedJournals(temp, workDir, clock);
    QCOMPARE(report.recovered.size(), 1);
    QCOMPARE(report.recovered[0].rows, 1);
}

void RowJournalTest::journalHeldByALiveProcessIsNotTaken()
{
    QTemporaryDir dir;
    QString path;
    {
        auto journal = ConsoleJournal::open(dir.path());
        QVERIFY(journal.ok());
        path = (*journal)->path();
        logRows(**journal, 1, 0, 1);
    }
    // Another process holds the lock, as a running console does, whatever
    // its process id.
    QProcess holder;
    // The shell opens the lock file as descriptor 9, locks it and then becomes sleep through exec,
    // keeping descriptor and process id. Without exec, sleep would be a child that still holds the
    // lock after the shell was killed.
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("exec 9>>\"$1\"; flock -x 9; echo held; exec sleep 60"),
                  QStringLiteral("sh"), path + QLatin1String(ConsoleJournal::kLockSuffix)});
    // The word "held" is printed after flock has returned, so waiting for output makes sure that
    // the lock is in place before the next check.
    QVERIFY(holder.waitForReadyRead(10000));
    QVERIFY(takeAbandonedJournals(dir.path()).empty());
    holder.kill();
    holder.waitForFinished();
    // The kernel drops the lock when the holder's descriptor closes with the process. The lock
    // file is still there, so its mere existence must not count as held.
    QCOMPARE(takeAbandonedJournals(dir.path()).size(), size_t(1));
}

void RowJournalTest::journalStaysSmall()
{
    QTemporaryDir dir;
    ConsoleJournal::Options options;
    // A small allowance, so that the journal has to be rewritten many times within the 400 rounds.
    options.slackBytes = 8 * 1024;
    auto opened = ConsoleJournal::open(dir.path(), options);
    QVERIFY(opened.ok());
    std::unique_ptr<ConsoleJournal> journal = opened.takeValue();
    // Rows of about 90 bytes; every furnace exports every 50 rows but
    // furnace 4, which keeps its 400 rows unsaved.
    constexpr qint64 kRowBytes = 100;
    for (int s = 0; s < 400; ++s) {
        for (int f = 1; f <= 4; ++f) {
            QVERIFY(journal->rowLogged(f, s, 46000.0 + s, rowTexts(dateText(s))).ok());
            // True after each fiftieth row, at s = 49, 99 and so on, so the last round settles
            // furnaces 1 to 3 and leaves them empty.
            if (f < 4 && s % 50 == 49)
                QVERIFY(journal->rowsSettled(f).ok());
        }
        // Furnace 4 has s + 1 rows, the others what came since their last export. At s = 120 that
        // is 121 + 3 * 21 = 184 rows, so the file may take 8192 + 18400 + 1024 = 27616 bytes.
        const qint64 unsaved = (s + 1) + 3 * ((s + 1) % 50);
        QVERIFY2(
            journal->fileBytes() <= options.slackBytes + unsaved * kRowBytes + 1024,
            qPrintable(QStringLiteral("%1 bytes after row %2").arg(journal->fileBytes()).arg(s)));
        // The journal's own count must agree with the file system after each round, including
        // those in which the file was replaced by a shorter one.
        QCOMPARE(QFileInfo(journal->path()).size(), journal->fileBytes());
    }
    QVERIFY(journal->holdsEveryRow());
    // What it holds is exactly the unsaved rows.
    const Expected<JournalContents> read = readJournal(journal->path());
    QVERIFY(read.ok());
    QVERIFY(!read->damaged);
    for (int f = 1; f <= 3; ++f)
        QVERIFY(read->unsettled[size_t(f - 1)].isEmpty());
    QCOMPARE(read->unsettled[3].size(), 400);
    QCOMPARE(read->unsettled[3].first().texts[0], dateText(0));
    // The rewrites drop settled records but must not renumber the rest: the 400th row still has
    // sequence 400.
    QCOMPARE(read->unsettled[3].last().sequence, 400u);
    // A rewrite goes through a file with this ending, and none may stay behind.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.rewrite")}, QDir::Files), QStringList{});
}

void RowJournalTest::fullDiskKeepsEveryRow()
{
    SmallDisk disk(QStringLiteral("256k"));
    if (!disk.mounted())
        QSKIP("needs root to mount a small tmpfs");
    ConsoleJournal::Options options;
    // No waiting between attempts, so the first row after space returns can already bring the
    // journal up to date.
    options.retryInterval = std::chrono::milliseconds(0);
    auto opened = ConsoleJournal::open(disk.path(), options);
    QVERIFY(opened.ok());
    std::unique_ptr<ConsoleJournal> journal = opened.takeValue();
    logRows(*journal, 1, 0, 10);
    logRows(*journal, 2, 0, 10);

    // The disk fills up.
    const QString filler = QDir(disk.path()).filePath(QStringLiteral("filler"));
    {
        QFile file(filler);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // The flush makes the full disk show, since a write may stop in QFile's buffer. What
        // remains is less than a block, so a few small records may still fit before the journal
        // fails.
        while (file.write(block) == block.size() && file.flush()) {
        }
    }
    int failures = 0;
    for (int s = 10; s < 40; ++s) {
        // Sixty rows are logged in this loop, and just one call may report the failure. The others
        // return ok although their rows are in memory alone, so callers have to ask
        // holdsEveryRow() or flush() for the real state.
        failures += journal->rowLogged(1, s, 46000.0 + s, rowTexts(dateText(s))).ok() ? 0 : 1;
        failures += journal->rowLogged(2, s, 46000.0 + s, rowTexts(dateText(s))).ok() ? 0 : 1;
    }
    QCOMPARE(failures, 1); // told once
    QVERIFY(!journal->holdsEveryRow());
    QVERIFY(!journal->flush().ok());
    // Furnace 2 exports meanwhile: its rows must not come back.
    QVERIFY(journal->rowsSettled(2).ok());

    // Space comes back: the next row brings the journal up to date.
    QVERIFY(QFile::remove(filler));
    logRows(*journal, 1, 40, 1);
    QVERIFY(journal->holdsEveryRow());
    QVERIFY(journal->flush().ok());
    const Expected<JournalContents> read = readJournal(journal->path());
    QVERIFY(read.ok());
    // Rows 0 to 39 and the new row 40. The ones logged while the disk was full must have been kept
    // in memory and written afterwards in their order.
    QCOMPARE(read->unsettled[0].size(), 41);
    for (int s = 0; s < 41; ++s)
        QCOMPARE(read->unsettled[0][s].texts[0], dateText(s));
    // Rows of furnace 2 reached the file before the disk filled up; they must be gone, or a
    // recovery would write them a second time.
    QVERIFY(read->unsettled[1].isEmpty());
}

void RowJournalTest::exportWhileTheJournalFailsIsNotRecovered_data()
{
    QTest::addColumn<bool>("rewriteRefused");
    QTest::addColumn<LabelCounts>("recovered");

    // The rewrite puts the row logged meanwhile in the journal as well.
    QTest::newRow("the disk takes the rewrite again") << false << onceEach(100, 3);
    // Only the old file takes records: the row logged meanwhile is in
    // memory alone, which a kill takes with it.
    QTest::newRow("the folder refuses the rewrite") << true << onceEach(100, 2);
}

void RowJournalTest::exportWhileTheJournalFailsIsNotRecovered()
{
    QFETCH(bool, rewriteRefused);
    QFETCH(LabelCounts, recovered);

    SmallDisk disk(QStringLiteral("256k"));
    if (!disk.mounted())
        QSKIP("needs root to mount a small tmpfs");
    WorkFolder work;
    ConsoleJournal::Options options;
    // Not tried again on its own during the test.
    options.retryInterval = std::chrono::hours(1);
    // The journal lies on the small disk and the recovered sheets go to the work folder elsewhere,
    // so filling up the one does not disturb the other.
    auto opened = ConsoleJournal::open(disk.path(), options);
    QVERIFY(opened.ok());
    std::unique_ptr<ConsoleJournal> journal = opened.takeValue();
    logRows(*journal, 1, 0, 5);
    logRows(*journal, 2, 100, 2);

    // The journal's disk fills up; furnace 1 logs on and its rows go to a
    // file (on another disk) while the journal takes nothing.
    const QString filler = QDir(disk.path()).filePath(QStringLiteral("filler"));
    fillDisk(filler);
    // The results are ignored, because a failure is what the loop waits for. The limit of 1000
    // ends it if the journal does not notice the full disk, and the check after the loop then
    // fails.
    for (int s = 5; journal->holdsEveryRow() && s < 1000; ++s)
        journal->rowLogged(1, s, 46000.0 + s, rowTexts(dateText(s)));
    QVERIFY(!journal->holdsEveryRow());
    // The list of files is empty, so the journal learns that an export begins but gets no file by
    // which a recovery could find it finished. Only the settling that follows can keep furnace 1's
    // rows from coming back.
    journal->exportStarting(1, {});
    QVERIFY(journal->rowsSettled(1).ok());

    // Room again, and the next tick of another furnace.
    QVERIFY(QFile::remove(filler));
    // An immutable folder takes no new, renamed or removed entries, while files already in it can
    // still be written. That blocks a rewrite through a second file and leaves appending to the
    // old journal possible.
    FileFlag noNewFiles(disk.path(), FS_IMMUTABLE_FL);
    if (!rewriteRefused)
        noNewFiles.lift();
    else if (!noNewFiles.isSet())
        QSKIP("the folder's immutable flag cannot be set here");
    QVERIFY(journal->rowLogged(2, 102, 46102.0, rowTexts(dateText(102))).ok());
    // If the rewrite is refused, the journal must go on saying that it lacks a row, even though
    // the old file takes records again.
    QCOMPARE(journal->holdsEveryRow(), !rewriteRefused);

    // Killed: the file stays as it is for the next start.
    journal.reset();
    // Lifted in both cases before the recovery, which has to delete the journal from this folder
    // once its rows are in a file.
    noNewFiles.lift();
    ManualClock clock(QDateTime(QDate(2026, 12, 17), QTime(6, 5, 4)));
    const RecoveryReport report = recoverAbandonedJournals(disk.path(), work.path(), clock);
    QVERIFY2(report.failures.isEmpty(), qPrintable(report.failures.join('\n')));
    // Furnace 1's rows are in their file and nowhere else.
    QCOMPARE(labelCounts(work.filePath(QStringLiteral("AutoSave"))), recovered);
}

void RowJournalTest::removedFolderIsMadeAgain()
{
    QTemporaryDir work;
    const QString temp = work.filePath(QStringLiteral("temp"));
    QVERIFY(QDir().mkpath(temp));
    auto opened = ConsoleJournal::open(temp);
    QVERIFY(opened.ok());
    std::unique_ptr<ConsoleJournal> journal = opened.takeValue();
    logRows(*journal, 3, 0, 5);
    // Someone cleans up the working folder under the running console.
    QVERIFY(QDir(temp).removeRecursively());
    logRows(*journal, 3, 5, 2);
    QVERIFY(journal->flush().ok());
    const Expected<JournalContents> read = readJournal(journal->path());
    QVERIFY(read.ok());
    // Five rows from before the removal and two after it. The first five went with the old file,
    // so they must have been written again from memory.
    QCOMPARE(read->unsettled[2].size(), 7);
    // Its lock came back with it: a console starting in the folder now
    // leaves the live journal alone.
    QVERIFY(QFileInfo::exists(journal->path() + QLatin1String(ConsoleJournal::kLockSuffix)));
    QVERIFY(takeAbandonedJournals(temp).empty());
    ManualClock clock;
    // No own path is passed here, so the live journal is protected by its lock alone.
    const RecoveryReport report = recoverAbandonedJournals(temp, work.path(), clock);
    QVERIFY(report.recovered.isEmpty());
    QVERIFY(report.failures.isEmpty());
    QVERIFY(QFileInfo::exists(journal->path()));
}

void RowJournalTest::discardedRowsStayDiscarded_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<bool>("told");
    QTest::addColumn<int>("recoveredRows");

    QTest::newRow("nothing refused") << "" << false << 0;
    QTest::newRow("the folder refuses the removal") << "removal" << false << 0;
    // Neither marked nor removed: the rows come back, and that is said.
    QTest::newRow("the journal refuses the mark and the removal")
        << "mark and removal" << true << 4;
}

void RowJournalTest::discardedRowsStayDiscarded()
{
    QFETCH(QString, refused);
    QFETCH(bool, told);
    QFETCH(int, recoveredRows);

    WorkFolder work;
    auto opened = ConsoleJournal::open(work.temp());
    QVERIFY(opened.ok());
    std::unique_ptr<ConsoleJournal> journal = opened.takeValue();
    const QString path = journal->path();
    logRows(*journal, 1, 0, 3);
    // Rows 0 to 2 are settled. That leaves two rows of furnace 1 and two of furnace 3, the four
    // that come back when the discard fails altogether.
    QVERIFY(journal->rowsSettled(1).ok());
    logRows(*journal, 1, 3, 2);
    logRows(*journal, 3, 10, 2);

    // "Close without saving": the rows not in a file are let go on purpose.
    std::unique_ptr<FileFlag> flag;
    if (refused == QLatin1String("removal"))
        flag = std::make_unique<FileFlag>(work.temp(), FS_APPEND_FL);
    else if (!refused.isEmpty())
        flag = std::make_unique<FileFlag>(path, FS_IMMUTABLE_FL);
    if (flag && !flag->isSet())
        QSKIP("needs root and a file system with inode flags");
    // A refused removal on its own is not reported, because the rows are let go all the same.
    const Expected<void> discarded = journal->discard();
    QCOMPARE(!discarded.ok(), told);
    if (told)
        QVERIFY2(discarded.error().message.contains(QStringLiteral("Operation not permitted")),
                 qPrintable(discarded.error().message));
    // The file is gone only if nothing was refused, so the next start really has something to
    // judge in the other two rows.
    QCOMPARE(QFileInfo::exists(path), !refused.isEmpty());
    journal.reset();

    // Recovery needs to remove the journal at the end, which the flag would prevent.
    if (flag)
        flag->lift();
    ManualClock clock(QDateTime(QDate(2026, 12, 17), QTime(6, 5, 4)));
    const RecoveryReport report = recoverAbandonedJournals(work.temp(), work.path(), clock);
    QVERIFY2(report.failures.isEmpty(), qPrintable(report.failures.join('\n')));
    int rows = 0;
    for (const RecoveredRows& furnace : report.recovered)
        rows += furnace.rows;
    QCOMPARE(rows, recoveredRows);
    // What stayed behind is gone once the next start has looked at it.
    QCOMPARE(QDir(work.temp()).entryList(QDir::Files), QStringList{});
}

void RowJournalTest::interruptedExportEndsInExactlyOnePlace_data()
{
    QTest::addColumn<QString>("crash");
    QTest::addColumn<int>("recoveredRows");

    QTest::newRow("before any file got its name") << "before naming" << 5;
    QTest::newRow("after every part got its name") << "after naming" << 0;
    // With one of the two parts missing the export does not count as finished, so all five rows
    // are recovered and not just the two that are missing.
    QTest::newRow("between the parts") << "between parts" << 5;
    QTest::newRow("file replaced by someone else since") << "replaced" << 5;
}

void RowJournalTest::interruptedExportEndsInExactlyOnePlace()
{
    QFETCH(QString, crash);
    QFETCH(int, recoveredRows);

    WorkFolder work;
    const QString temp = work.temp();
    const QString autoSave = work.filePath(QStringLiteral("AutoSave"));
    const QString exported = QDir(autoSave).filePath(QStringLiteral("F1_export.xls"));
    {
        auto journal = ConsoleJournal::open(temp);
        QVERIFY(journal.ok());
        logRows(**journal, 1, 0, 5);
        ExportOptions options;
        // Five rows at three per file make two parts: rows 0 to 2 under the name itself, rows 3
        // and 4 under the name of part 2.
        options.rowsPerFile = 3;
        options.existing = ExportOptions::Existing::KeepExisting;
        // Called when the parts are written but do not have their names yet. Recording them in the
        // journal at this point is what lets a recovery tell later whether the export was
        // finished. An error returned from here ends the export before anything is named.
        options.beforePublishing = [&](const QVector<ExportedFile>& files) -> Expected<void> {
            if (const Expected<void> told = (*journal)->exportStarting(1, files); !told)
                return told;
            // The end comes before the first file is named.
            if (crash == QLatin1String("before naming"))
                return Error{QStringLiteral("killed")};
            return {};
        };
        const Expected<QStringList> written =
            exportLogFile(exported, RowsSource(0, 5), nullptr, options);
        QCOMPARE(written.ok(), crash != QLatin1String("before naming"));
        if (crash == QLatin1String("between parts")) {
            // Taking part 2 away leaves the same files as a crash after the first part got its
            // name.
            QVERIFY(QFile::remove(exportPartName(exported, 2)));
        } else if (crash == QLatin1String("replaced")) {
            QVERIFY(QFile::remove(exportPartName(exported, 2)));
            // Puts a copy of part 1 under the name of part 2. A file of that name exists, but it
            // is not the one the export made, so the recovery must not go by the name alone.
            QVERIFY(QFile::copy(exported, exportPartName(exported, 2)));
        }
        // Ends here, the export not marked done.
    }
    ManualClock clock(QDateTime(QDate(2026, 12, 17), QTime(6, 5, 4)));
    const RecoveryReport report = recoverAbandonedJournals(temp, work.path(), clock);
    QVERIFY2(report.failures.isEmpty(), qPrintable(report.failures.join('\n')));
    // The report has no entry at all when nothing had to be recovered, so its first element may be
    // read only after the emptiness check.
    QCOMPARE(report.recovered.isEmpty() ? 0 : report.recovered[0].rows, recoveredRows);
    // Each row in exactly one file; a file the export did not make stays.
    QMap<QString, int> expected = onceEach(0, 5);
    if (crash == QLatin1String("replaced"))
        for (int s = 0; s < 3; ++s)
            expected[dateText(s)] = 2;
    // After "between parts" the first part holds rows 0 to 2 and the recovered file all five, so
    // the part has to be gone for each row to count once. After "replaced" the copy stays as a
    // foreign file, which makes these three rows count twice.
    QCOMPARE(labelCounts(autoSave), expected);
    QVERIFY(QDir(temp).entryList(QDir::Files).isEmpty());
}

void RowJournalTest::rowTheJournalCannotGiveIsToldBlank()
{
    WorkFolder work;
    QString path;
    {
        auto journal = ConsoleJournal::open(work.temp());
        QVERIFY(journal.ok());
        logRows(**journal, 1, 0, 2);
        path = (*journal)->path();
    } // ends without a clean close
    // A whole record of furnace 1's third row that does not decode (a byte
    // past its texts): the scan counts it, the writer cannot read it.
    QByteArray payload;
    {
        // Lies in the work folder and not in temp, so the recovery does not come across it.
        const QString scratch = work.filePath(QStringLiteral("scratch.journal"));
        JournalFile file;
        QVERIFY(file.create(scratch).ok());
        QVERIFY(file.appendRow({1, 3, 2, 46002.0, rowTexts(dateText(2))}).ok());
        file.close();
        JournalReader reader(scratch);
        JournalRecord record;
        QVERIFY(reader.next(record));
        // The bytes are copied because they have to outlive the reader. The added zero byte makes
        // the payload one longer than its texts need, and appendRecord() below frames it as a
        // record that is whole but does not decode.
        payload = record.payload.toByteArray() + '\0';
    }
    {
        JournalFile file;
        // Reopened at its full size, so nothing is cut off and the new record follows the two good
        // ones.
        QVERIFY(file.reopen(path, QFileInfo(path).size()).ok());
        JournalRecord record;
        record.payload = payload;
        QVERIFY(file.appendRecord(record).ok());
    }

    ManualClock clock(QDateTime(QDate(2026, 12, 17), QTime(6, 5, 4)));
    const RecoveryReport report = recoverAbandonedJournals(work.temp(), work.path(), clock);
    QVERIFY2(report.failures.isEmpty(), qPrintable(report.failures.join('\n')));
    QCOMPARE(report.recovered.size(), 1);
    // The unreadable row keeps its place in the count and is reported as blank, so the user learns
    // of it: three rows, one of them blank.
    QCOMPARE(report.recovered[0].rows, 3);
    QCOMPARE(report.recovered[0].blankRows, 1);
    // Only the first two labels are compared, as the third row has no texts to give.
    QCOMPARE(dateLabels(report.recovered[0].files[0]).mid(0, 2),
             QStringList({dateText(0), dateText(1)}));
}

void RowJournalTest::recoveryStopsBetweenFilesWhenAsked()
{
    WorkFolder work;
    const QString temp = work.temp();
    {
        auto journal = ConsoleJournal::open(temp);
        QVERIFY(journal.ok());
        logRows(**journal, 1, 0, 3);
        logRows(**journal, 2, 10, 4);
    }
    ManualClock clock(QDateTime(QDate(2026, 12, 17), QTime(6, 5, 4)));
    int asked = 0;
    RecoveryReport report =
        recoverAbandonedJournals(temp, work.path(), clock, {}, [&asked] { return ++asked > 1; });
    QVERIFY(report.interrupted);
    QCOMPARE(report.recovered.size(), 1);
    // The journal has to stay, because it still holds the four rows of furnace 2.
    QCOMPARE(QDir(temp).entryList({QStringLiteral("*.journal")}, QDir::Files).size(), 1);

    clock.advance(1000);
    report = recoverAbandonedJournals(temp, work.path(), clock);
    QVERIFY(!report.interrupted);
    // The first file was marked done in the journal, not found done.
    QCOMPARE(report.finishedExports, 0);
    QCOMPARE(report.recovered.size(), 1);
    QCOMPARE(report.recovered[0].furnace, 2);
    QMap<QString, int> expected = onceEach(0, 3);
    // The two ranges share no date, so the merged map has seven entries: rows 0 to 2 from the
    // first run and 10 to 13 from the second.
    expected.insert(onceEach(10, 4));
    QCOMPARE(labelCounts(work.filePath(QStringLiteral("AutoSave"))), expected);
    QVERIFY(QDir(temp).entryList(QDir::Files).isEmpty());
}

void RowJournalTest::recoveryOfMoreRowsThanASheetHolds()
{
    WorkFolder work;
    const QString temp = work.temp();
    // Ten rows more than one sheet takes, so the recovery has to split them and the second part
    // gets exactly those ten.
    const int rows = kMaxSheetDataRows + 10;
    {
        auto journal = ConsoleJournal::open(temp);
        QVERIFY(journal.ok());
        logRows(**journal, 2, 0, 5);
        // The settled rows in front make the first recovered row number 5, so a recovery that
        // counted from the start of the journal would show in the labels.
        QVERIFY((*journal)->rowsSettled(2).ok());
        logRows(**journal, 2, 5, rows);
    }
    ManualClock clock(QDateTime(QDate(2026, 12, 17), QTime(6, 5, 4)));
    const RecoveryReport report = recoverAbandonedJournals(temp, work.path(), clock);
    QVERIFY2(report.failures.isEmpty(), qPrintable(report.failures.join('\n')));
    QCOMPARE(report.recovered.size(), 1);
    QCOMPARE(report.recovered[0].rows, rows);
    const QString first =
        work.filePath(QStringLiteral("AutoSave/F2_2026-12-17_06-05-04_recovered.xls"));
    QCOMPARE(report.recovered[0].files, QStringList({first, exportPartName(first, 2)}));
    const QStringList second = dateLabels(exportPartName(first, 2));
    QCOMPARE(second.size(), 10);
    // The first part takes rows 5 to 5 + kMaxSheetDataRows - 1, so the second one starts right
    // after them, with no row lost or repeated at the split.
    QCOMPARE(second.first(), dateText(5 + kMaxSheetDataRows));
    QCOMPARE(second.last(), dateText(5 + rows - 1));
}

void RowJournalTest::reopenThatCannotCutLeavesNothingOpen_data()
{
    QTest::addColumn<qint64>("wholeBytes");
    // The two lengths lie on either side of the 8-byte header: one keeps the header and cuts what
    // follows, the other does not even leave a whole header.
    QTest::newRow("past its header") << qint64(64);
    QTest::newRow("short of its header") << qint64(2);
}

void RowJournalTest::reopenThatCannotCutLeavesNothingOpen()
{
    QFETCH(qint64, wholeBytes);
    // A FIFO opens for writing but cannot be cut to length, as a file on a
    // disk that refuses the cut.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    JournalFile file;
    QVERIFY(!file.reopen(path, wholeBytes).ok());
    // A handle of -1 means that no file is open. If the descriptor stayed open after the failed
    // cut, later records could land behind bytes that should have been removed.
    QCOMPARE(file.handle(), -1);
    // An append after the failure must not land anywhere.
    const Expected<void> appended = file.appendSettled(1, 1);
    QVERIFY(!appended.ok());
    QCOMPARE(appended.error().message, QStringLiteral("the journal is not open"));
}

// Starts the tests under a QCoreApplication, so they run without a display. The .moc file is
// included after it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(RowJournalTest)
#include "tst_rowjournal.moc"
