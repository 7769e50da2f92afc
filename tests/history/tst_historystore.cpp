/*
 * Tests HistoryStore directly, without a recorder or clock: batches are appended with explicit
 * times and the file is then examined through SqlPeek. Together the tests fix what a caller may
 * rely on: the table layout, a batch going in whole or not at all, pruning in bounded steps, an
 * identity kept in the file, an ordered outbox, and errors that leave the file or the store
 * usable. Calls that can fail return an Expected, which is checked with ok before its value or
 * error is used.
 */
#include "HistoryFixture.h"
#include "history/HistoryStore.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zel;
using namespace zel::test;

// Every test works in a folder or small disk of its own, so the slots can run alone or in any
// order.
class HistoryStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void schemaIsAsDocumented_data();
    void schemaIsAsDocumented();
    void appendedRowsReadBack();
    void walModeIsOn();
    void batchIsAllOrNothing();
    void pruneGoesInStepsAndKeepsTheValueInForce();
    void storeIdIsKeptAcrossReopen();
    void outboxKeepsOrderAndDrops();
    void damagedFileIsAnError_data();
    void damagedFileIsAnError();
    void fullDiskFailsThenSucceeds();
};

using Columns = QList<QVariantList>;
// Lets QTest carry this type in a data column and hand it back through QFETCH. It has to stand
// outside the class and before the first use.
Q_DECLARE_METATYPE(Columns)

void HistoryStoreTest::schemaIsAsDocumented_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<Columns>("columns"); // name, type, not null

    // Only value may be null here, which is how a moment without a reading is stored. In events it
    // is furnace that may be null, for an event that belongs to no single furnace.
    QTest::newRow("readings") << "readings"
                              << Columns{{"t", "INTEGER", 1},
                                         {"furnace", "INTEGER", 1},
                                         {"readout", "TEXT", 1},
                                         {"value", "REAL", 0}};
    QTest::newRow("events") << "events"
                            << Columns{{"t", "INTEGER", 1},
                                       {"furnace", "INTEGER", 0},
                                       {"kind", "TEXT", 1},
                                       {"text", "TEXT", 1}};
}

void HistoryStoreTest::schemaIsAsDocumented()
{
    QFETCH(QString, table);
    QFETCH(Columns, columns);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    // The store is a temporary and is closed again at the end of this statement; the tables it
    // made stay in the file.
    QVERIFY(openStore(path));
    SqlPeek peek(path);
    Columns found;
    // SQLite's table_info gives a row per column with its position first, so name, type and the
    // not-null flag are at 1, 2 and 3. Comparing the whole list also catches an added, missing or
    // moved column.
    for (const QVariantList& row : peek.rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        found << QVariantList{row[1].toString(), row[2].toString(), row[3].toInt()};
    QCOMPARE(found, columns);
}

void HistoryStoreTest::appendedRowsReadBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    auto store = openStore(path);
    QVERIFY(store);
    HistoryBatch batch;
    // The batch has two readouts at one time and one readout on two furnaces at one time. These
    // stay separate rows only if time, furnace and readout together tell them apart. The query
    // sorts by the same three, so the order of the result is fixed.
    batch.readings = {reading(kT0, 1, "Edit_LV", 760.0), reading(kT0, 1, "Edit_TC1", 25.0),
                      reading(kT0 + kSecond, 1, "Edit_LV", std::nullopt),
                      reading(kT0 + kSecond, 3, "Edit_LV", 1.23e-3)};
    batch.events = {HistoryEvent{kT0, std::nullopt, QStringLiteral("start"), QStringLiteral("")},
                    HistoryEvent{kT0 + 5, 2, QStringLiteral("export"), QStringLiteral("a.xls")}};
    QVERIFY(store->append(batch).ok());

    SqlPeek peek(path);
    QCOMPARE(peek.rows(QStringLiteral("SELECT t, furnace, readout, value FROM readings ORDER BY "
                                      "t, furnace, readout")),
             (Columns{{kT0, 1, "Edit_LV", 760.0},
                      {kT0, 1, "Edit_TC1", 25.0},
                      {kT0 + kSecond, 1, "Edit_LV", QVariant()},
                      {kT0 + kSecond, 3, "Edit_LV", 1.23e-3}}));
    const Columns events =
        peek.rows(QStringLiteral("SELECT t, furnace, kind, text FROM events ORDER BY t"));
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0], (QVariantList{kT0, QVariant(), "start", ""}));
    // An event without a furnace must come back as null and not as furnace 0.
    QVERIFY(events[0][1].isNull());
    QCOMPARE(events[1], (QVariantList{kT0 + 5, 2, "export", "a.xls"}));
}

void HistoryStoreTest::walModeIsOn()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    // WAL mode is recorded in the database file itself, so it can still be seen from another
    // connection after this store has closed.
    QVERIFY(openStore(path));
    SqlPeek peek(path);
    QCOMPARE(peek.one(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

void HistoryStoreTest::batchIsAllOrNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    auto store = openStore(path);
    QVERIFY(store);
    QVERIFY(store->append({{reading(kT0, 1, "Edit_LV", 1.0)}, {}}).ok());
    // Another tool refuses events for a while: the batch fails on its
    // event, after its reading and roll-ups went in.
    SqlPeek peek(path);
    // RAISE(ABORT) undoes only the statement that failed and leaves the transaction open. Taking
    // back the reading and roll-ups written earlier in the batch is thus up to the store, and that
    // is what this test checks.
    peek.rows(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON events BEGIN SELECT "
                             "RAISE(ABORT, 'refused'); END"));
    HistoryBatch batch;
    batch.readings = {reading(kT0 + kSecond, 1, "Edit_LV", 2.0)};
    batch.events = {HistoryEvent{kT0, 1, QStringLiteral("line"), QStringLiteral("x")}};
    const Expected<void> appended = store->append(batch);
    QVERIFY(!appended.ok());
    // SQLite's own text has to reach the caller in reason, so that the cause can be told.
    QVERIFY2(appended.error().reason.contains(QStringLiteral("refused")),
             qPrintable(appended.error().reason));
    QCOMPARE(peek.rows(QStringLiteral("SELECT t, value FROM readings")), (Columns{{kT0, 1.0}}));
    // kT0 is 08:30:00 and the refused reading came one second later, in the same minute. Had its
    // roll-up stayed, greatest and last would be 2 here.
    QCOMPARE(peek.rows(QStringLiteral("SELECT least, greatest, last FROM readings_minute")),
             (Columns{{1.0, 1.0, 1.0}}));
    // And a batch after it goes in whole, roll-ups included.
    peek.rows(QStringLiteral("DROP TRIGGER refuse"));
    // Still in the minute of 08:30, so the existing roll-up row is extended from 1, 1, 1 to 1, 3,
    // 3 and no second row appears.
    QVERIFY(store->append({{reading(kT0 + 2 * kSecond, 1, "Edit_LV", 3.0)}, {}}).ok());
    QCOMPARE(peek.rows(QStringLiteral("SELECT least, greatest, last FROM readings_minute")),
             (Columns{{1.0, 3.0, 3.0}}));
}

// Pruning works by readout: what was last set at or before the cutoff stays, however old, because
// it still tells the value at the cutoff. Without that row the kept period would begin with an
// unknown value.
void HistoryStoreTest::pruneGoesInStepsAndKeepsTheValueInForce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    auto store = openStore(path);
    QVERIFY(store);
    // Furnace 1's LV changes every second for 100 s; its TC1 once, long ago.
    HistoryBatch batch;
    for (int s = 0; s < 100; ++s)
        batch.readings << reading(kT0 + s * kSecond, 1, "Edit_LV", s);
    batch.readings << reading(kT0 - kDay, 1, "Edit_TC1", 850.0);
    batch.events << HistoryEvent{kT0 + 10, std::nullopt, QStringLiteral("start"), QString()}
                 << HistoryEvent{kT0 + 90 * kSecond, 1, QStringLiteral("export"), QString()};
    QVERIFY(store->append(batch).ok());

    // Half a second after the change at 50 s, so the cutoff falls between two rows. The readings
    // of 0 to 49 s may go, 50 in number, and those of 50 to 99 s stay.
    const qint64 cutoff = kT0 + 50 * kSecond + 500;
    int steps = 0;
    int removed = 0;
    // Repeats until a step removes nothing, which is the sign that pruning is finished. The limit
    // of 7 holds for each step, and the check on steps at the end keeps a store that never
    // finishes from hanging the test.
    for (;;) {
        const Expected<PruneOutcome> step = store->pruneStep(cutoff, 7);
        QVERIFY(step.ok());
        QVERIFY(!step->skipped);
        QVERIFY(step->removed <= 7);
        removed += step->removed;
        ++steps;
        if (step->removed == 0)
            break;
        QVERIFY(steps < 100);
    }
    // Fifty readings at no more than 7 a step already need eight steps, and the final empty one is
    // counted too. The bound is looser than that and only rules out removal in one go.
    QVERIFY(steps > 5);
    SqlPeek peek(path);
    // LV from 50 s on (the value in force at the cutoff, then every later
    // change); TC1's only row stays as the value in force.
    QCOMPARE(peek.one(QStringLiteral("SELECT min(t) FROM readings WHERE readout='Edit_LV'"))
                 .toLongLong(),
             kT0 + 50 * kSecond);
    QCOMPARE(
        peek.one(QStringLiteral("SELECT count(*) FROM readings WHERE readout='Edit_LV'")).toInt(),
        50);
    QCOMPARE(peek.rows(QStringLiteral("SELECT t, value FROM readings WHERE readout='Edit_TC1'")),
             (Columns{{kT0 - kDay, 850.0}}));
    QCOMPARE(peek.rows(QStringLiteral("SELECT kind FROM events")), (Columns{{"export"}}));
    // The roll-up of Edit_TC1's hour a day earlier is gone although its plain reading stays: the
    // value in force is kept as a reading, not as a roll-up.
    QCOMPARE(
        peek.one(QStringLiteral("SELECT count(*) FROM readings_hour WHERE t < %1").arg(kT0 - kHour))
            .toInt(),
        0);
    // A lower bound, since the event and roll-up rows may count as well as the 50 readings.
    QVERIFY(removed >= 50);
}

void HistoryStoreTest::storeIdIsKeptAcrossReopen()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    QString id;
    {
        // Closed at the end of the block, so the id read next comes from the file and not from a
        // store still open.
        auto store = openStore(path);
        QVERIFY(store);
        id = store->storeId();
        QCOMPARE(id.size(), 36);
    }
    auto again = openStore(path);
    QVERIFY(again);
    QCOMPARE(again->storeId(), id);
    // A store made anew elsewhere has another.
    auto other = openStore(dir.filePath(QStringLiteral("other.sqlite")));
    QVERIFY(other);
    QVERIFY(other->storeId() != id);
}

// The outbox is read from its oldest end and emptied by sequence number, so a sender can take a
// portion, pass it on and only then drop it. Reading alone removes nothing.
void HistoryStoreTest::outboxKeepsOrderAndDrops()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    auto store = openStore(path, true);
    QVERIFY(store);
    for (int i = 0; i < 5; ++i) {
        HistoryBatch batch;
        batch.readings << reading(kT0 + i * kSecond, 2, "Edit_TC1", 20 + i);
        if (i == 2)
            batch.readings << reading(kT0 + i * kSecond, 2, "Edit_LV", std::nullopt);
        batch.events << HistoryEvent{kT0 + i * kSecond, std::nullopt, QStringLiteral("line"),
                                     QString::number(i)};
        QVERIFY(store->append(batch).ok());
    }
    // Five readings, five events and the extra Edit_LV reading of the third batch.
    QCOMPARE(*store->outboxSize(), 11);
    const Expected<Outbox> first = store->outbox(4);
    QVERIFY(first.ok());
    // The limit counts readings and events together: four entries with consecutive numbers, which
    // are the first two batches, each with one reading and one event.
    QCOMPARE(first->lastSeq - first->firstSeq, 3);
    QCOMPARE(first->batch.readings, (QVector<Reading>{reading(kT0, 2, "Edit_TC1", 20),
                                                      reading(kT0 + kSecond, 2, "Edit_TC1", 21)}));
    QCOMPARE(first->batch.events.size(), 2);
    QCOMPARE(first->batch.events[1].text, QStringLiteral("1"));
    QVERIFY(!first->batch.events[1].furnace);
    // Drops up to and including the number given, so 11 - 4 = 7 remain and the next portion starts
    // one after it.
    QVERIFY(store->dropOutbox(first->lastSeq).ok());
    QCOMPARE(*store->outboxSize(), 7);
    const Expected<Outbox> next = store->outbox(100);
    QVERIFY(next.ok());
    QCOMPARE(next->firstSeq, first->lastSeq + 1);
    // The third batch is now at the front, so its Edit_LV entry is the second reading. A
    // no-reading must pass through the outbox as such, not as 0 or as a gap.
    QCOMPARE(next->batch.readings.value(1), reading(kT0 + 2 * kSecond, 2, "Edit_LV", std::nullopt));
    QVERIFY(store->dropOutbox(next->lastSeq).ok());
    QVERIFY(store->outbox(100)->isEmpty());
    // Without an outbox the readings alone are kept.
    auto plain = openStore(dir.filePath(QStringLiteral("plain.sqlite")), false);
    QVERIFY(plain->append({{reading(kT0, 1, "Edit_LV", 1.0)}, {}}).ok());
    QCOMPARE(*plain->outboxSize(), 0);
}

void HistoryStoreTest::damagedFileIsAnError_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("garbage") << QByteArray(8192, '\x5a');
    QTest::newRow("a text file") << QByteArray("readings\n1,2,3\n");
    // The first 16 bytes of a real database are this text and a closing zero byte, which is
    // appended separately because the constructor stops at the end of the C string. The signature
    // therefore passes and the damage lies behind it, filling the file to 4096 bytes.
    QByteArray header("SQLite format 3");
    header.append('\0');
    header.append(QByteArray(4080, '\xff'));
    QTest::newRow("a header and garbage") << header;
}

void HistoryStoreTest::damagedFileIsAnError()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Calls open itself, not the openStore helper, because the error is what is examined.
    const Expected<std::unique_ptr<HistoryStore>> opened = HistoryStore::open(path, false);
    QVERIFY(!opened.ok());
    QVERIFY(opened.error().message.contains(path));
    QVERIFY(!opened.error().reason.isEmpty());
    // The file is left as it was, for whoever looks into it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

void HistoryStoreTest::fullDiskFailsThenSucceeds()
{
    SmallDisk disk(QStringLiteral("512k"));
    if (!disk.mounted())
        QSKIP("needs root to mount a small tmpfs");
    const QString path = QDir(disk.path()).filePath(QStringLiteral("history.sqlite"));
    auto store = openStore(path);
    QVERIFY(store);
    QVERIFY(store->append({{reading(kT0, 1, "Edit_LV", 1.0)}, {}}).ok());
    const QString filler = QDir(disk.path()).filePath(QStringLiteral("filler"));
    {
        QFile file(filler);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // Writes and flushes block by block until either fails, so that nothing waits in QFile's
        // buffer while the disk still seems to have room.
        while (file.write(block) == block.size() && file.flush()) {
        }
    }
    // Enough rows that they need new pages.
    HistoryBatch big;
    for (int s = 1; s <= 2000; ++s)
        big.readings << reading(kT0 + s * kSecond, 1, "Edit_LV", s * 1.5);
    const Expected<void> failed = store->append(big);
    QVERIFY(!failed.ok());
    QVERIFY2(failed.error().reason.contains(QStringLiteral("full")),
             qPrintable(failed.error().reason));

    QVERIFY(QFile::remove(filler));
    // The same batch is given again to the same store: after a failed append the caller keeps its
    // data and can simply repeat the call, with no need to reopen.
    QVERIFY(store->append(big).ok());
    SqlPeek peek(path);
    QCOMPARE(peek.one(QStringLiteral("SELECT count(*) FROM readings")).toInt(), 2001);
    // 2000 * 1.5. The batch runs for 33 min 20 s from 08:30 and so ends at 09:03:20 in a second
    // hour bucket; the maximum over both shows that the roll-ups reached the last reading.
    QCOMPARE(peek.one(QStringLiteral("SELECT max(greatest) FROM readings_hour")).toDouble(),
             3000.0);
}

QTEST_GUILESS_MAIN(HistoryStoreTest)
#include "tst_historystore.moc"
