/*
 * Runs a HistoryRecorder against a real SQLite file and checks the rows through SqlPeek, which
 * opens the same file by its path. Times come from a ManualClock that the tests advance by hand,
 * so expected timestamps can be written exactly. Most checks follow one path: hand over readings,
 * flush, then query the file. Trouble is followed through the problem and problemEnded signals,
 * which are waited for with the event loop running, because flush returning does not mean that a
 * signal has arrived. The last two tests fill the file before the recorder exists and then watch
 * it prune and pack.
 */
#include "HistoryFixture.h"
#include "history/HistoryRecorder.h"
#include "support/ManualClock.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zel;
using namespace zel::test;

// Each test makes its own folder or small disk, clock and recorder, so no state passes from one to
// the next. Qt Test calls a slot ending in _data first and then runs its partner once per row.
class HistoryRecorderTest : public QObject
{
    Q_OBJECT
private slots:
    void readingsArriveInOrder();
    void storeThatCannotBeOpened_data();
    void storeThatCannotBeOpened();
    void fullDiskKeepsReadingsUntilThereIsRoom();
    void olderReadingsArePackedAfterThePlainDays_data();
    void olderReadingsArePackedAfterThePlainDays();
    void unreadableBlockIsToldAndTheRestIsPruned();
};

namespace {
// An upper bound, not a delay: the same limit serves flush and the QTRY waits, and the latter end
// as soon as their condition holds. A slow machine therefore costs time only when something is
// really stuck.
constexpr int kFlushMs = 30'000;
const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(kT0, Qt::UTC);
} // namespace

// The clock moves one second after each turn, so reading s must be stored at kT0 + s * kSecond
// with the value 20 + s; the last is 69 at 49 s. The event is handed over before the first advance
// and so carries kT0 itself.
void HistoryRecorderTest::readingsArriveInOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    ManualClock clock(kStart);
    HistoryRecorder recorder(path, HistorySettings{}, clock);
    QSignalSpy problems(&recorder, &HistoryRecorder::problem);
    recorder.event(std::nullopt, QStringLiteral("start"), QStringLiteral("console started"));
    for (int s = 0; s < 50; ++s) {
        recorder.reading(1, QStringLiteral("Edit_TC1"), 20 + s);
        // True at s = 9, 19, 29, 39 and 49, which gives the five null rows counted below. They
        // follow one another with no value between them, so a repeated no-reading must still be
        // stored.
        if (s % 10 == 9)
            recorder.reading(1, QStringLiteral("Edit_LV"), std::nullopt);
        clock.advance(kSecond);
    }
    QVERIFY(recorder.flush(kFlushMs));
    SqlPeek peek(path);
    const QList<QVariantList> rows = peek.rows(
        QStringLiteral("SELECT t, value FROM readings WHERE readout='Edit_TC1' ORDER BY t"));
    QCOMPARE(rows.size(), 50);
    for (int s = 0; s < 50; ++s)
        QCOMPARE(rows[s], (QVariantList{kT0 + s * kSecond, 20 + s}));
    QCOMPARE(peek.one(QStringLiteral("SELECT count(*) FROM readings WHERE readout='Edit_LV' AND "
                                     "value IS NULL"))
                 .toInt(),
             5);
    QCOMPARE(peek.rows(QStringLiteral("SELECT t, furnace, kind, text FROM events")).value(0),
             (QVariantList{kT0, QVariant(), "start", "console started"}));
    QCOMPARE(problems.count(), 0);
}

void HistoryRecorderTest::storeThatCannotBeOpened_data()
{
    QTest::addColumn<QByteArray>("garbage"); // empty: the folder is missing
    QTest::newRow("a damaged file") << QByteArray(16384, '\x13');
    QTest::newRow("a missing folder") << QByteArray();
}

// Follows one recorder through the whole life of a fault: told once, not repeated, then ended with
// nothing lost. The recorder is never remade, so the rows found at the end can only have come from
// what it held in memory.
void HistoryRecorderTest::storeThatCannotBeOpened()
{
    QFETCH(QByteArray, garbage);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("work"));
    const QString path = QDir(folder).filePath(QStringLiteral("history.sqlite"));
    if (!garbage.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        // The file object goes out of scope at the end of this block, which writes out and closes
        // the garbage before the recorder tries to open the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    ManualClock clock(kStart);
    HistoryRecorder recorder(path, HistorySettings{}, clock);
    QSignalSpy problems(&recorder, &HistoryRecorder::problem);
    QSignalSpy ended(&recorder, &HistoryRecorder::problemEnded);
    recorder.reading(2, QStringLiteral("Edit_HV"), 1.2e-6);
    // Succeeds although nothing can be stored yet. A true result from flush is therefore no proof
    // that rows are in the file, and the tests query the file or the signals as well.
    QVERIFY(recorder.flush(kFlushMs));
    QTRY_COMPARE_WITH_TIMEOUT(problems.count(), 1, kFlushMs);
    QCOMPARE(problems[0][0].toString(), QStringLiteral("history/store"));
    const QString text = problems[0][1].toString();
    // The path appears in this message with the platform's own separators, so the expected text is
    // converted too; comparing with the raw path would fail where they differ.
    QVERIFY2(
        text.startsWith(
            QStringLiteral("Run history: cannot open %1: ").arg(QDir::toNativeSeparators(path))),
        qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("; readings are kept in memory and written once it can")),
             qPrintable(text));
    // The recorder goes on taking readings; the same trouble is told once.
    clock.advance(kSecond);
    recorder.reading(2, QStringLiteral("Edit_HV"), 1.3e-6);
    QVERIFY(recorder.flush(kFlushMs));
    // Delivers any signal still queued, so a second notice would be counted by the next line
    // instead of slipping past it.
    QCoreApplication::processEvents();
    QCOMPARE(problems.count(), 1);

    // The operator mends it: everything kept comes in, and the notice ends.
    QFile::remove(path);
    QVERIFY(QDir().mkpath(folder));
    clock.advance(kSecond);
    recorder.reading(2, QStringLiteral("Edit_HV"), std::nullopt);
    QVERIFY(recorder.flush(kFlushMs));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kFlushMs);
    QCOMPARE(ended[0][0].toString(), QStringLiteral("history/store"));
    QVERIFY(ended[0][1].toString().contains(QStringLiteral("written again")));
    SqlPeek peek(path);
    // The three rows keep the times at which they were handed over, 0, 1 and 2 seconds after kT0,
    // though all were written after the repair. Stamping them at writing time would fail here.
    QCOMPARE(peek.rows(QStringLiteral("SELECT t, value FROM readings ORDER BY t")),
             (QList<QVariantList>{
                 {kT0, 1.2e-6}, {kT0 + kSecond, 1.3e-6}, {kT0 + 2 * kSecond, QVariant()}}));
}

void HistoryRecorderTest::fullDiskKeepsReadingsUntilThereIsRoom()
{
    SmallDisk disk(QStringLiteral("512k"));
    if (!disk.mounted())
        QSKIP("needs root to mount a small tmpfs");
    const QString path = QDir(disk.path()).filePath(QStringLiteral("history.sqlite"));
    ManualClock clock(kStart);
    HistoryRecorder recorder(path, HistorySettings{}, clock);
    QSignalSpy problems(&recorder, &HistoryRecorder::problem);
    QSignalSpy ended(&recorder, &HistoryRecorder::problemEnded);
    // Written while there is room, so the store is already open and in use when the disk fills.
    // The fault tested is a failing write, not a failing open.
    recorder.reading(1, QStringLiteral("Edit_TC1"), 1);
    QVERIFY(recorder.flush(kFlushMs));

    const QString filler = QDir(disk.path()).filePath(QStringLiteral("filler"));
    {
        QFile file(filler);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // The flush forces each block out of QFile's buffer, so a full disk ends the loop at once.
        // The braces around it close the file: removing one that is still open would not free its
        // space.
        while (file.write(block) == block.size() && file.flush()) {
        }
    }
    int s = 1;
    for (; s <= 3000; ++s) {
        clock.advance(kSecond);
        recorder.reading(1, QStringLiteral("Edit_TC1"), s * 0.5);
    }
    QVERIFY(recorder.flush(kFlushMs));
    // One notice for the whole stretch of 3000 readings, however many attempts to write them fail.
    QTRY_COMPARE_WITH_TIMEOUT(problems.count(), 1, kFlushMs);
    const QString text = problems[0][1].toString();
    QVERIFY2(text.startsWith(QStringLiteral("Run history: cannot write %1: ").arg(path)),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("database or disk is full")), qPrintable(text));

    QVERIFY(QFile::remove(filler));
    clock.advance(kSecond);
    recorder.reading(1, QStringLiteral("Edit_TC1"), -1);
    QVERIFY(recorder.flush(kFlushMs));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kFlushMs);
    SqlPeek peek(path);
    // 1 before the disk filled, 3000 while it was full and 1 after room was made. The last has the
    // newest time, so its -1 must also come first in descending order.
    QCOMPARE(peek.one(QStringLiteral("SELECT count(*) FROM readings")).toInt(), 3002);
    QCOMPARE(peek.one(QStringLiteral("SELECT value FROM readings ORDER BY t DESC LIMIT 1")).toInt(),
             -1);
}

// All rows share the same five readings of one readout. The oldest, 500 days back, is pruned in
// each case. The one 499 days back is also beyond the 400 days but stays, being the value in force
// at the cutoff. A block's time is the start of its hour: 08:30 and 08:31 three days ago both fall
// in the block of 08:00, so two readings give one block.
void HistoryRecorderTest::olderReadingsArePackedAfterThePlainDays_data()
{
    QTest::addColumn<int>("plainDays");
    QTest::addColumn<QList<qint64>>("plain");  // times of the plain rows left
    QTest::addColumn<QList<qint64>>("packed"); // hours of the blocks
    // kT0 is 08:30: the hours of the older readings began half an hour earlier.
    QTest::newRow("the default: a day plain")
        << 1 << QList<qint64>{kT0 - kHour}
        << QList<qint64>{kT0 - 499 * kDay - 30 * kMinute, kT0 - 3 * kDay - 30 * kMinute};
    // The readings three days old are now inside the plain period and stay as rows; only the one
    // 499 days back is packed.
    QTest::newRow("five days plain")
        << 5 << QList<qint64>{kT0 - 3 * kDay, kT0 - 3 * kDay + kMinute, kT0 - kHour}
        << QList<qint64>{kT0 - 499 * kDay - 30 * kMinute};
    QTest::newRow("as long as the retention: all plain")
        << 400
        << QList<qint64>{kT0 - 499 * kDay, kT0 - 3 * kDay, kT0 - 3 * kDay + kMinute, kT0 - kHour}
        << QList<qint64>{};
}

void HistoryRecorderTest::olderReadingsArePackedAfterThePlainDays()
{
    QFETCH(int, plainDays);
    QFETCH(QList<qint64>, plain);
    QFETCH(QList<qint64>, packed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    {
        // The inner scope closes this store before the recorder opens the same file.
        auto store = openStore(path);
        QVERIFY(store);
        QVERIFY(store->append({{reading(kT0 - 500 * kDay, 1, "Edit_TC1", 10),
                                reading(kT0 - 499 * kDay, 1, "Edit_TC1", 11),
                                reading(kT0 - 3 * kDay, 1, "Edit_TC1", 12),
                                reading(kT0 - 3 * kDay + kMinute, 1, "Edit_TC1", 13),
                                reading(kT0 - kHour, 1, "Edit_TC1", 14)},
                               {}}));
    }
    ManualClock clock(kStart);
    HistorySettings settings;
    // Must be set before the recorder is constructed, since the settings are handed over there.
    settings.plainDays = plainDays;
    HistoryRecorder recorder(path, settings, clock);
    QSignalSpy problems(&recorder, &HistoryRecorder::problem);
    SqlPeek peek(path);
    // Pruning beyond the 400 days and packing run in the same round of the
    // writer; a batch written after the prune shows that round is over.
    QTRY_COMPARE_WITH_TIMEOUT(
        peek.one(QStringLiteral("SELECT count(*) FROM readings WHERE t=%1").arg(kT0 - 500 * kDay))
            .toInt(),
        0, kFlushMs);
    // Uses furnace 2 so that this marker stays out of the furnace 1 rows compared below.
    recorder.reading(2, QStringLiteral("Edit_LV"), 1.0);
    QVERIFY(recorder.flush(kFlushMs));
    QList<qint64> plainLeft;
    for (const QVariantList& row :
         peek.rows(QStringLiteral("SELECT t FROM readings WHERE furnace=1 ORDER BY t")))
        plainLeft << row[0].toLongLong();
    QCOMPARE(plainLeft, plain);
    QList<qint64> blocks;
    for (const QVariantList& row :
         peek.rows(QStringLiteral("SELECT t FROM readings_packed ORDER BY t")))
        blocks << row[0].toLongLong();
    QCOMPARE(blocks, packed);
    QCOMPARE(problems.count(), 0);
}

// TC1's older blocks are beyond the retention, and the one holding its
// value in force at the cutoff cannot be read: the LV's older block goes
// all the same, and the operator learns which block stays.
void HistoryRecorderTest::unreadableBlockIsToldAndTheRestIsPruned()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    // Both readings were taken at 08:30, so taking off 30 minutes gives the start of their hours,
    // by which the blocks are found.
    const qint64 oldHour = kT0 - 500 * kDay - 30 * kMinute;
    const qint64 laterHour = kT0 - 499 * kDay - 30 * kMinute;
    {
        auto store = openStore(path);
        QVERIFY(store);
        QVERIFY(store->append({{reading(kT0 - 500 * kDay, 1, "Edit_LV", 1),
                                reading(kT0 - 500 * kDay, 1, "Edit_TC1", 10),
                                reading(kT0 - 499 * kDay, 1, "Edit_LV", 2),
                                reading(kT0 - 499 * kDay, 1, "Edit_TC1", 11)},
                               {}}));
        // Leaves four blocks, two for each readout, so the recorder meets packed data from the
        // start.
        QVERIFY(packAll(*store, kT0 - kDay, 100));
    }
    SqlPeek peek(path);
    // Spoils just one block, the later one of Edit_TC1. The count of 1 proves that the block
    // existed; otherwise the test could go on with nothing damaged.
    QCOMPARE(peek.change(QStringLiteral("UPDATE readings_packed SET data=x'02' WHERE "
                                        "readout='Edit_TC1' AND t=?"),
                         {laterHour}),
             1);
    ManualClock clock(kStart);
    HistoryRecorder recorder(path, HistorySettings{}, clock);
    QSignalSpy problems(&recorder, &HistoryRecorder::problem);
    QTRY_COMPARE_WITH_TIMEOUT(
        peek.one(QStringLiteral("SELECT count(*) FROM readings_packed WHERE readout='Edit_LV' "
                                "AND t=%1")
                     .arg(oldHour))
            .toInt(),
        0, kFlushMs);
    QTRY_COMPARE_WITH_TIMEOUT(problems.count(), 1, kFlushMs);
    QCOMPARE(problems[0][0].toString(), QStringLiteral("history/prune"));
    const QString text = problems[0][1].toString();
    QVERIFY2(text.startsWith(QStringLiteral("Run history: old readings of one readout cannot be "
                                            "removed: ")),
             qPrintable(text));
    // The hour named is that of the spoiled block, 499 days before kT0, and not of the older block
    // that could not be removed because of it.
    QVERIFY2(text.contains(QStringLiteral("furnace 1's Edit_TC1 in the hour from 2025-08-04 "
                                          "08:00 UTC cannot be read")),
             qPrintable(text));
    // The readout's blocks stay as they were.
    QCOMPARE(peek.rows(QStringLiteral("SELECT t FROM readings_packed WHERE readout='Edit_TC1' "
                                      "ORDER BY t")),
             (QList<QVariantList>{{oldHour}, {laterHour}}));
    // Writing goes on, and the trouble is told once.
    recorder.reading(2, QStringLiteral("Edit_LV"), 1.0);
    QVERIFY(recorder.flush(kFlushMs));
    QCoreApplication::processEvents();
    QCOMPARE(problems.count(), 1);
}

// Supplies a main with a QCoreApplication and no GUI; the QTRY waits and processEvents need its
// event loop.
QTEST_GUILESS_MAIN(HistoryRecorderTest)
#include "tst_historyrecorder.moc"
