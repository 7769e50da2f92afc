// The row journal: what it keeps, what a cut or damaged journal still
// yields, which journals count as abandoned, and the recovery into files.
#include "core/ConsoleJournal.h"
#include "core/Cp949Codec.h"
#include "core/JournalRecovery.h"
#include "core/RowJournal.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace zel;
using zel::test::ManualClock;

namespace {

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

QString dateText(int second)
{
    return QStringLiteral("26. 12. 16. 오전 8시 30분 %1초 KST").arg(second);
}

// Sequences of the furnace's unsettled rows.
QList<quint32> sequences(const JournalContents& contents, int furnace)
{
    QList<quint32> list;
    for (const JournalRow& row : contents.unsettled[size_t(furnace - 1)])
        list.append(row.sequence);
    return list;
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The labels of column 0, rows 1.., of a sheet file.
QStringList dateLabels(const QString& path)
{
    const QByteArray bytes = contentsOf(path);
    QStringList labels;
    qsizetype pos = 0;
    while (pos + 4 <= bytes.size()) {
        const auto id = qFromLittleEndian<quint16>(bytes.constData() + pos);
        const auto length = qFromLittleEndian<quint16>(bytes.constData() + pos + 2);
        const char* data = bytes.constData() + pos + 4;
        if (id == 0x0204 && qFromLittleEndian<quint16>(data) > 0 &&
            qFromLittleEndian<quint16>(data + 2) == 0)
            labels.append(fromCp949(QByteArray(data + 8, qFromLittleEndian<quint16>(data + 6))));
        pos += 4 + length;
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

} // namespace

class RowJournalTest : public QObject
{
    Q_OBJECT

private slots:
    void keepsRowsUntilSettled();
    void cutJournalYieldsEveryWholeRow();
    void damagedRecordEndsTheReading();
    void journalOfARunningConsoleIsNotTaken();
    void journalOfAnEndedConsoleIsTaken_data();
    void journalOfAnEndedConsoleIsTaken();
    void cleanCloseLeavesNothing();
    void recoveryWritesUnsettledRowsOnce();
    void failedRecoveryKeepsTheJournal();
};

void RowJournalTest::keepsRowsUntilSettled()
{
    QTemporaryDir dir;
    auto opened = ConsoleJournal::open(dir.path());
    QVERIFY(opened.ok());
    std::unique_ptr<ConsoleJournal> journal = opened.takeValue();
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
        JournalFile file;
        QVERIFY(file.create(path).ok());
        for (int s = 0; s < 4; ++s) {
            QVERIFY(
                file.appendRow({2, quint32(s + 1), s, 46000.0 + s, rowTexts(dateText(s))}).ok());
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
        const int wholeRows = int(std::count_if(recordEnds.begin(), recordEnds.end(),
                                                [cut](qint64 end) { return end <= cut; }));
        QCOMPARE(read->unsettled[1].size(), wholeRows);
        const bool atRecordEnd = cut == 8 || recordEnds.contains(cut);
        QCOMPARE(read->damaged, cut != 0 && !atRecordEnd);
    }
}

void RowJournalTest::damagedRecordEndsTheReading()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.journal"));
    qint64 secondRecordAt = 0;
    {
        JournalFile file;
        QVERIFY(file.create(path).ok());
        QVERIFY(file.appendRow({1, 1, 0, 46000.0, rowTexts(dateText(0))}).ok());
        secondRecordAt = QFileInfo(path).size();
        QVERIFY(file.appendRow({1, 2, 1, 46000.1, rowTexts(dateText(1))}).ok());
        QVERIFY(file.appendRow({1, 3, 2, 46000.2, rowTexts(dateText(2))}).ok());
    }
    QByteArray bytes = contentsOf(path);
    bytes[secondRecordAt + 20] = char(bytes[secondRecordAt + 20] ^ 0x40); // a flipped bit
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
    out.close();
    const Expected<JournalContents> read = readJournal(path);
    QVERIFY(read.ok());
    QVERIFY(read->damaged);
    QCOMPARE(sequences(*read, 1), QList<quint32>{1});
    QCOMPARE(read->readableBytes, secondRecordAt);
}

void RowJournalTest::journalOfARunningConsoleIsNotTaken()
{
    QTemporaryDir dir;
    auto first = ConsoleJournal::open(dir.path());
    auto second = ConsoleJournal::open(dir.path());
    QVERIFY(first.ok() && second.ok());
    QVERIFY((*first)->path() != (*second)->path());
    // Two consoles in one folder: neither takes the other's journal.
    QVERIFY(takeAbandonedJournals(dir.path(), (*second)->path()).empty());
    QVERIFY(takeAbandonedJournals(dir.path(), (*first)->path()).empty());
}

void RowJournalTest::journalOfAnEndedConsoleIsTaken_data()
{
    QTest::addColumn<bool>("lockLeftBehind");
    QTest::newRow("ended without a clean close") << false;
    QTest::newRow("killed, its lock left behind") << true;
}

void RowJournalTest::journalOfAnEndedConsoleIsTaken()
{
    QFETCH(bool, lockLeftBehind);
    QTemporaryDir dir;
    QString path;
    {
        auto journal = ConsoleJournal::open(dir.path());
        QVERIFY(journal.ok());
        path = (*journal)->path();
        QVERIFY((*journal)->rowLogged(2, 0, 46000.0, rowTexts(dateText(0))).ok());
    }
    if (lockLeftBehind) {
        // What a kill leaves: the lock file of a process that is gone.
        QFile lock(path + QLatin1String(ConsoleJournal::kLockSuffix));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(endedProcessId()) + "\n" +
                   QCoreApplication::applicationName().toUtf8() + "\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
    }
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
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void RowJournalTest::recoveryWritesUnsettledRowsOnce()
{
    QTemporaryDir work;
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("temp")));
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("AutoSave")));
    const QString temp = work.filePath(QStringLiteral("temp"));
    {
        auto journal = ConsoleJournal::open(temp);
        QVERIFY(journal.ok());
        for (int s = 0; s < 5; ++s)
            QVERIFY((*journal)->rowLogged(1, s, 46000.0 + s, rowTexts(dateText(s))).ok());
        QVERIFY((*journal)->rowsSettled(1).ok());
        for (int s = 5; s < 8; ++s)
            QVERIFY((*journal)->rowLogged(1, s, 46000.0 + s, rowTexts(dateText(s))).ok());
        QVERIFY((*journal)->rowLogged(4, 0, 46000.0, rowTexts(dateText(40))).ok());
    } // ends without a clean close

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
    QVERIFY(recoverAbandonedJournals(temp, workDir, clock).recovered.isEmpty());
}

void RowJournalTest::failedRecoveryKeepsTheJournal()
{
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
    report = recoverAbandonedJournals(temp, workDir, clock);
    QCOMPARE(report.recovered.size(), 1);
    QCOMPARE(report.recovered[0].rows, 1);
}

QTEST_GUILESS_MAIN(RowJournalTest)
#include "tst_rowjournal.moc"
