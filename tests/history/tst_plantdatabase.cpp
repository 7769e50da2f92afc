// The plant's shared PostgreSQL server, on a real server of its own: the
// tables any number of consoles share, the mark that keeps every row once
// (a lost answer, a store made anew, the server down and back), and consoles
// starting together.

#include "history/HistoryStore.h"
#include "history/PlantDatabase.h"
#include "support/PgCluster.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace zel;

namespace {

constexpr char kConsole[] = "line-1";

// Readings whose fields follow from their time, so rows sent in parts
// still make one known sequence: every fourth furnace, every fifth value none.
HistoryBatch readingsFrom(qint64 firstT, int count)
{
    HistoryBatch batch;
    for (qint64 t = firstT; t < firstT + count; ++t) {
        const int furnace = 1 + int(t % 4);
        const std::optional<double> value = t % 5 == 4 ? std::nullopt : std::optional(t * 0.25);
        batch.readings << Reading{t, furnace, QStringLiteral("Edit_TC1"), value};
    }
    return batch;
}

// The error's text for a failed check, to see why.
template <typename T> QByteArray why(const Expected<T>& result)
{
    return result ? QByteArray() : result.error().message.toUtf8();
}

} // namespace

class TestPlantDatabase : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::PgCluster> m_cluster;
    QTemporaryDir m_dir;
    int m_databases = 0;
    QString m_database; // the current test's, made anew for each

    HistorySettings settings(const QString& console = QString::fromLatin1(kConsole)) const
    {
        HistorySettings s;
        s.database = HistoryDatabase::Postgresql;
        s.host = m_cluster->host();
        s.port = m_cluster->port();
        s.dbname = m_database;
        s.user = m_cluster->user();
        s.console = console;
        return s;
    }

    std::unique_ptr<PlantDatabase> connected(const QString& console = QString::fromLatin1(kConsole))
    {
        auto plant = PlantDatabase::connect(settings(console));
        if (!plant) {
            qWarning("%s", qPrintable(plant.error().message));
            return nullptr;
        }
        return plant.takeValue();
    }

    std::unique_ptr<HistoryStore> openStore(const QString& name)
    {
        auto store = HistoryStore::open(m_dir.filePath(name), true);
        if (!store) {
            qWarning("%s", qPrintable(store.error().message));
            return nullptr;
        }
        return store.takeValue();
    }

    QStringList sql(const QString& statement) const
    {
        auto rows = m_cluster->psql(m_database, statement);
        return rows.value_or(QStringList{QStringLiteral("psql failed")});
    }

    // The server's readings of a console as "t|furnace|readout|value" in the
    // order they arrived (a table only ever appended to keeps it).
    QStringList readingsOf(const QString& console = QString::fromLatin1(kConsole)) const
    {
        return sql(QStringLiteral("SELECT t, furnace, readout, coalesce(value::text, 'none') "
                                  "FROM readings WHERE console = '%1' ORDER BY ctid")
                       .arg(console));
    }

    static QStringList expectedRows(qint64 firstT, int count)
    {
        QStringList rows;
        const HistoryBatch batch = readingsFrom(firstT, count);
        for (const Reading& r : batch.readings) {
            rows << QStringLiteral("%1|%2|%3|%4")
                        .arg(r.t)
                        .arg(r.furnace)
                        .arg(r.readout,
                             r.value ? QString::number(*r.value) : QStringLiteral("none"));
        }
        return rows;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_cluster = std::make_unique<test::PgCluster>(QStringList{QStringLiteral("fsync=off")});
        QVERIFY2(m_cluster->ready(), qPrintable(m_cluster->whyNot()));
    }

    void init()
    {
        if (!m_cluster->running())
            QVERIFY(m_cluster->start());
        m_database = QStringLiteral("plant%1").arg(++m_databases);
        QVERIFY(m_cluster->createDatabase(m_database));
    }

    void tablesAreMadeOnce()
    {
        {
            auto first = connected();
            QVERIFY(first);
        }
        auto again = connected(); // the tables are there now
        QVERIFY(again);
        const QStringList columns = sql(
            QStringLiteral("SELECT table_name, column_name, data_type, is_nullable FROM "
                           "information_schema.columns "
                           "WHERE table_schema = 'public' AND table_name IN ('readings', 'events') "
                           "ORDER BY table_name, ordinal_position"));
        QCOMPARE(columns, (QStringList{
                              "events|console|text|NO",
                              "events|t|bigint|NO",
                              "events|furnace|integer|YES",
                              "events|kind|text|NO",
                              "events|text|text|NO",
                              "readings|console|text|NO",
                              "readings|t|bigint|NO",
                              "readings|furnace|integer|NO",
                              "readings|readout|text|NO",
                              "readings|value|double precision|YES",
                          }));
        QCOMPARE(sql(QStringLiteral("SELECT indexdef LIKE '%(console, furnace, t)' FROM pg_indexes "
                                    "WHERE tablename = 'readings'")),
                 QStringList{"t"});
    }

    // Consoles starting together (a plant's power coming back) each make
    // the tables when missing; none may fail on another's doing so.
    void consolesConnectingAtOnce()
    {
        constexpr int kConsoles = 16;
        const HistorySettings base = settings();
        std::atomic<int> ready{0};
        std::vector<QString> failures(kConsoles);
        std::vector<std::thread> threads;
        for (int i = 0; i < kConsoles; ++i) {
            threads.emplace_back([&, i] {
                HistorySettings s = base;
                s.console = QStringLiteral("line-%1").arg(i);
                ready.fetch_add(1);
                while (ready.load() < kConsoles)
                    std::this_thread::yield();
                auto plant = PlantDatabase::connect(s);
                if (!plant)
                    failures[size_t(i)] = plant.error().message;
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int i = 0; i < kConsoles; ++i)
            QVERIFY2(failures[size_t(i)].isEmpty(), qPrintable(failures[size_t(i)]));
    }

    void storedRowsAndMark()
    {
        auto plant = connected();
        QVERIFY(plant);
        QCOMPARE(*plant->receivedUpTo(QStringLiteral("store-a")), 0);

        Outbox outbox;
        outbox.firstSeq = 1;
        const QString tc1 = QStringLiteral("Edit_TC1");
        outbox.batch.readings = {Reading{1'765'000'000'000, 4, tc1, 1.5E-6},
                                 Reading{1'765'000'000'500, 4, tc1, std::nullopt}};
        outbox.batch.events = {
            HistoryEvent{1'765'000'000'250, 3, QStringLiteral("alarm"), QStringLiteral("TC1 높음")},
            HistoryEvent{1'765'000'000'750, std::nullopt, QStringLiteral("start"), QString()}};
        outbox.lastSeq = 4;
        const auto stored = plant->store(QStringLiteral("store-a"), outbox);
        QVERIFY2(stored, why(stored));

        QCOMPARE(*plant->receivedUpTo(QStringLiteral("store-a")), 4);
        QCOMPARE(*plant->receivedUpTo(QStringLiteral("store-b")), 0);
        auto other = connected(QStringLiteral("line-2"));
        QVERIFY(other);
        QCOMPARE(*other->receivedUpTo(QStringLiteral("store-a")), 0); // another console's count

        QCOMPARE(sql(QStringLiteral("SELECT console, t, furnace, readout, value IS NULL, "
                                    "value = 1.5E-6 FROM readings ORDER BY t")),
                 (QStringList{"line-1|1765000000000|4|Edit_TC1|f|t",
                              "line-1|1765000000500|4|Edit_TC1|t|"}));
        QCOMPARE(
            sql(QStringLiteral("SELECT console, t, coalesce(furnace::text, 'none'), kind, text "
                               "FROM events ORDER BY t")),
            (QStringList{"line-1|1765000000250|3|alarm|TC1 높음",
                         "line-1|1765000000750|none|start|"}));
    }

    // What the server holds already decides: a batch it has whole is not
    // added again; one it has in part is refused rather than doubled.
    void storeAgainstTheMark_data()
    {
        QTest::addColumn<qint64>("firstSeq");
        QTest::addColumn<qint64>("lastSeq");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("rowsAfter");
        QTest::addColumn<qint64>("markAfter");

        // The server holds 1..10 as 10 readings.
        QTest::newRow("the same batch again")
            << qint64(1) << qint64(10) << true << 10 << qint64(10);
        QTest::newRow("an older part") << qint64(4) << qint64(6) << true << 10 << qint64(10);
        QTest::newRow("the next batch") << qint64(11) << qint64(13) << true << 13 << qint64(13);
        QTest::newRow("after a gap") << qint64(20) << qint64(22) << true << 13 << qint64(22);
        QTest::newRow("overlapping its end")
            << qint64(9) << qint64(11) << false << 10 << qint64(10);
    }
    void storeAgainstTheMark()
    {
        QFETCH(qint64, firstSeq);
        QFETCH(qint64, lastSeq);
        QFETCH(bool, accepted);
        QFETCH(int, rowsAfter);
        QFETCH(qint64, markAfter);

        auto plant = connected();
        QVERIFY(plant);
        Outbox first{1, 10, readingsFrom(1000, 10)};
        QVERIFY(plant->store(QStringLiteral("s"), first));

        Outbox next{firstSeq, lastSeq, readingsFrom(2000, int(lastSeq - firstSeq + 1))};
        QCOMPARE(plant->store(QStringLiteral("s"), next).ok(), accepted);
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM readings")),
                 QStringList{QString::number(rowsAfter)});
        QCOMPARE(*plant->receivedUpTo(QStringLiteral("s")), markAfter);
        // The connection is still good after a refused batch.
        QVERIFY(plant->store(QStringLiteral("s"), Outbox{100, 100, readingsFrom(3000, 1)}));
    }

    // A send whose commit arrived but whose answer did not: the rows stay in
    // the local outbox, and the next forward must drop them, not send them.
    void lostAnswerSendsNothingTwice()
    {
        auto plant = connected();
        QVERIFY(plant);
        auto store = openStore(QStringLiteral("lost.sqlite"));
        QVERIFY(store);
        QVERIFY(store->append(readingsFrom(1000, 30)));

        auto outbox = store->outbox(1000);
        QVERIFY(outbox);
        QCOMPARE(outbox->batch.readings.size(), 30);
        QVERIFY(plant->store(store->storeId(), *outbox)); // the answer "lost": nothing dropped
        QCOMPARE(*store->outboxSize(), 30);

        QVERIFY(store->append(readingsFrom(1030, 12)));
        auto sent = forwardOutbox(*store, *plant, 5);
        QVERIFY2(sent, why(sent));
        QCOMPARE(*sent, 12);
        QCOMPARE(*store->outboxSize(), 0);
        QCOMPARE(readingsOf(), expectedRows(1000, 42));

        // Nothing waits: a forward is a no-op.
        QCOMPARE(*forwardOutbox(*store, *plant, 5), 0);
        QCOMPARE(readingsOf(), expectedRows(1000, 42));
    }

    // A store made anew (the old file lost) numbers from 1 again; its rows
    // are new to the server, not ones it holds under the old store's numbers.
    void newStoreIsNotTakenAsSent()
    {
        auto plant = connected();
        QVERIFY(plant);
        {
            auto old = openStore(QStringLiteral("first.sqlite"));
            QVERIFY(old);
            QVERIFY(old->append(readingsFrom(1000, 20)));
            QCOMPARE(*forwardOutbox(*old, *plant, 100), 20);
        }
        QVERIFY(QFile::remove(m_dir.filePath(QStringLiteral("first.sqlite"))));
        auto fresh = openStore(QStringLiteral("first.sqlite"));
        QVERIFY(fresh);
        QVERIFY(fresh->append(readingsFrom(1020, 8)));
        QCOMPARE(*forwardOutbox(*fresh, *plant, 100), 8);
        QCOMPARE(readingsOf(), expectedRows(1000, 28));
    }

    // While the server is down the console keeps what waits; once it is
    // back, the same connection sends all of it, once and in order.
    void serverDownAndBack()
    {
        auto plant = connected();
        QVERIFY(plant);
        auto store = openStore(QStringLiteral("down.sqlite"));
        QVERIFY(store);
        QVERIFY(store->append(readingsFrom(1000, 10)));
        QCOMPARE(*forwardOutbox(*store, *plant, 4), 10);

        QVERIFY(m_cluster->stop());
        for (int part = 0; part < 3; ++part) {
            QVERIFY(store->append(readingsFrom(1010 + part * 7, 7)));
            auto sent = forwardOutbox(*store, *plant, 4);
            QVERIFY(!sent);
            QVERIFY(!sent.error().message.isEmpty());
            QCOMPARE(*store->outboxSize(), (part + 1) * 7);
        }
        // Not reachable at all: a console starting now learns it at once.
        QVERIFY(!PlantDatabase::connect(settings(QStringLiteral("line-2"))));

        QVERIFY(m_cluster->start());
        auto sent = forwardOutbox(*store, *plant, 4);
        QVERIFY2(sent, why(sent));
        QCOMPARE(*sent, 21);
        QCOMPARE(*store->outboxSize(), 0);
        QCOMPARE(readingsOf(), expectedRows(1000, 31));
    }

    void unreachableServerIsAnError_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("dbname");
        QTest::newRow("no socket there") << QStringLiteral("/nonexistent") << QString();
        QTest::newRow("no such database") << QString() << QStringLiteral("missing");
    }
    void unreachableServerIsAnError()
    {
        QFETCH(QString, host);
        QFETCH(QString, dbname);
        HistorySettings s = settings();
        if (!host.isEmpty())
            s.host = host;
        if (!dbname.isEmpty())
            s.dbname = dbname;
        auto plant = PlantDatabase::connect(s);
        QVERIFY(!plant);
        QVERIFY(plant.error().message.contains(QStringLiteral("cannot be reached")));
    }
};

QTEST_GUILESS_MAIN(TestPlantDatabase)
#include "tst_plantdatabase.moc"
