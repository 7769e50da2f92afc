#include "HistoryFixture.h"
#include "history/HistoryStore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zel;
using namespace zel::test;

namespace {

// 16 Dec 2026 08:00:00.000 UTC: the start of an hour.
constexpr qint64 kH0 = kT0 - 30 * kMinute;

constexpr qint64 at(int minutes, int seconds = 0)
{
    return kH0 + minutes * kMinute + seconds * kSecond;
}

using Readings = QVector<Reading>;
using Batches = QVector<Readings>;
using Rows = QList<QVariantList>;
using OptionalMs = std::optional<qint64>;

Reading tc1(qint64 t, std::optional<double> value)
{
    return reading(t, 1, "Edit_TC1", value);
}

// A roll-up row as the file holds it.
QVariantList row(qint64 t, double least, double greatest, std::optional<double> last, int gap)
{
    return {t, least, greatest, last ? QVariant(*last) : QVariant(), gap};
}

Rows rollupRows(const QString& path, const char* table)
{
    return SqlPeek(path).rows(QStringLiteral("SELECT t, least, greatest, last, gap FROM %1 WHERE "
                                             "furnace=1 AND readout='Edit_TC1' ORDER BY t")
                                  .arg(QLatin1String(table)));
}

} // namespace

Q_DECLARE_METATYPE(Batches)
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(OptionalMs)

// The clock is set back: readings come with times at or before ones the
// store already has. Each bucket's last stays the latest in time, and a
// later bucket starts from the value in force then.
class HistoryRollupsTest : public QObject
{
    Q_OBJECT
private slots:
    void rollupsFollowTimeNotArrival_data();
    void rollupsFollowTimeNotArrival();
};

void HistoryRollupsTest::rollupsFollowTimeNotArrival_data()
{
    QTest::addColumn<Batches>("batches"); // appended one after another
    QTest::addColumn<OptionalMs>("pack"); // hours ended by then packed after the first
    QTest::addColumn<bool>("reopen");     // a store opened anew for each batch
    QTest::addColumn<Rows>("minutes");    // t, least, greatest, last, gap
    QTest::addColumn<Rows>("tenMinutes");
    QTest::addColumn<Rows>("hours");

    for (const bool reopen : {false, true}) {
        const char* store = reopen ? "reopened for each batch" : "one store";

        // The last batch is in order again and lands in the 10-minute
        // bucket the writer holds open: it must go on from the repaired one.
        QTest::addRow("set back within a minute, %s", store)
            << Batches{{tc1(at(0, 10), 10.0), tc1(at(0, 40), 40.0)},
                       {tc1(at(0, 20), 5.0)},
                       {tc1(at(1, 30), 50.0)}}
            << OptionalMs() << reopen
            << Rows{row(at(0), 5.0, 40.0, 40.0, 0), row(at(1), 40.0, 50.0, 50.0, 0)}
            << Rows{row(at(0), 5.0, 50.0, 50.0, 0)} << Rows{row(at(0), 5.0, 50.0, 50.0, 0)};

        // Set back from past 08:10 to before it, then on across it again;
        // 08:10's buckets begin with 95 now, not 100.
        QTest::addRow("set back across a bucket boundary, %s", store)
            << Batches{{tc1(at(5), 50.0), tc1(at(9, 50), 100.0), tc1(at(10, 20), 110.0)},
                       {tc1(at(9, 55), 95.0), tc1(at(10, 5), 105.0)},
                       {tc1(at(10, 30), std::nullopt)}}
            << OptionalMs() << reopen
            << Rows{row(at(5), 50.0, 50.0, 50.0, 0), row(at(9), 50.0, 100.0, 95.0, 0),
                    row(at(10), 95.0, 110.0, std::nullopt, 1)}
            << Rows{row(at(0), 50.0, 100.0, 95.0, 0), row(at(10), 95.0, 110.0, std::nullopt, 1)}
            << Rows{row(at(0), 50.0, 110.0, std::nullopt, 1)};

        // 08:00's hour is packed before 08:20 arrives; the value in force
        // before it comes from the block.
        QTest::addRow("set back into a packed hour, %s", store)
            << Batches{{tc1(at(10), 10.0), tc1(at(40), 40.0), tc1(at(65), 90.0)},
                       {tc1(at(20), 20.0)}}
            << OptionalMs(kH0 + kHour) << reopen
            << Rows{row(at(10), 10.0, 10.0, 10.0, 0), row(at(20), 10.0, 20.0, 20.0, 0),
                    row(at(40), 20.0, 40.0, 40.0, 0), row(at(65), 40.0, 90.0, 90.0, 0)}
            << Rows{row(at(10), 10.0, 10.0, 10.0, 0), row(at(20), 10.0, 20.0, 20.0, 0),
                    row(at(40), 20.0, 40.0, 40.0, 0), row(at(60), 40.0, 90.0, 90.0, 0)}
            << Rows{row(at(0), 10.0, 40.0, 40.0, 0), row(at(60), 40.0, 90.0, 90.0, 0)};

        QTest::addRow("set back into a packed hour's last change, %s", store)
            << Batches{{tc1(at(10), 10.0), tc1(at(40), 40.0), tc1(at(65), 90.0)},
                       {tc1(at(50), 95.0)}}
            << OptionalMs(kH0 + kHour) << reopen
            << Rows{row(at(10), 10.0, 10.0, 10.0, 0), row(at(40), 10.0, 40.0, 40.0, 0),
                    row(at(50), 40.0, 95.0, 95.0, 0), row(at(65), 90.0, 95.0, 90.0, 0)}
            << Rows{row(at(10), 10.0, 10.0, 10.0, 0), row(at(40), 10.0, 40.0, 40.0, 0),
                    row(at(50), 40.0, 95.0, 95.0, 0), row(at(60), 90.0, 95.0, 90.0, 0)}
            << Rows{row(at(0), 10.0, 95.0, 95.0, 0), row(at(60), 90.0, 95.0, 90.0, 0)};

        // 08:30's 9 is in force when 09:15's buckets begin, at every level.
        QTest::addRow("a late reading in force for later buckets, %s", store)
            << Batches{{tc1(at(0), 1.0), tc1(at(75), 5.0)}, {tc1(at(30), 9.0)}} << OptionalMs()
            << reopen
            << Rows{row(at(0), 1.0, 1.0, 1.0, 0), row(at(30), 1.0, 9.0, 9.0, 0),
                    row(at(75), 5.0, 9.0, 5.0, 0)}
            << Rows{row(at(0), 1.0, 1.0, 1.0, 0), row(at(30), 1.0, 9.0, 9.0, 0),
                    row(at(70), 5.0, 9.0, 5.0, 0)}
            << Rows{row(at(0), 1.0, 9.0, 9.0, 0), row(at(60), 5.0, 9.0, 5.0, 0)};

        QTest::addRow("a late no-reading in force for a later bucket, %s", store)
            << Batches{{tc1(at(0), 1.0), tc1(at(5), 5.0)}, {tc1(at(3), std::nullopt)}}
            << OptionalMs() << reopen
            << Rows{row(at(0), 1.0, 1.0, 1.0, 0), row(at(3), 1.0, 1.0, std::nullopt, 1),
                    row(at(5), 5.0, 5.0, 5.0, 1)}
            << Rows{row(at(0), 1.0, 5.0, 5.0, 1)} << Rows{row(at(0), 1.0, 5.0, 5.0, 1)};

        // The replaced 5 is gone from the greatest too.
        QTest::addRow("a reading at the very time of the latest replaces it, %s", store)
            << Batches{{tc1(at(0), 1.0), tc1(at(5), 5.0)}, {tc1(at(5), 3.0)}} << OptionalMs()
            << reopen << Rows{row(at(0), 1.0, 1.0, 1.0, 0), row(at(5), 1.0, 3.0, 3.0, 0)}
            << Rows{row(at(0), 1.0, 3.0, 3.0, 0)} << Rows{row(at(0), 1.0, 3.0, 3.0, 0)};

        // Set back and forward again within one batch.
        QTest::addRow("late and in-order readings in one batch, %s", store)
            << Batches{{tc1(at(0), 1.0), tc1(at(2), 2.0)},
                       {tc1(at(3), 3.0), tc1(at(1), 7.0), tc1(at(4), 4.0)}}
            << OptionalMs() << reopen
            << Rows{row(at(0), 1.0, 1.0, 1.0, 0), row(at(1), 1.0, 7.0, 7.0, 0),
                    row(at(2), 2.0, 7.0, 2.0, 0), row(at(3), 2.0, 3.0, 3.0, 0),
                    row(at(4), 3.0, 4.0, 4.0, 0)}
            << Rows{row(at(0), 1.0, 7.0, 4.0, 0)} << Rows{row(at(0), 1.0, 7.0, 4.0, 0)};

        QTest::addRow("in order, %s", store)
            << Batches{{tc1(at(0, 10), 10.0), tc1(at(0, 40), 40.0)},
                       {tc1(at(1, 30), 50.0), tc1(at(12), std::nullopt)},
                       {tc1(at(12, 30), 60.0)}}
            << OptionalMs() << reopen
            << Rows{row(at(0), 10.0, 40.0, 40.0, 0), row(at(1), 40.0, 50.0, 50.0, 0),
                    row(at(12), 50.0, 60.0, 60.0, 1)}
            << Rows{row(at(0), 10.0, 50.0, 50.0, 0), row(at(10), 50.0, 60.0, 60.0, 1)}
            << Rows{row(at(0), 10.0, 60.0, 60.0, 1)};
    }
}

void HistoryRollupsTest::rollupsFollowTimeNotArrival()
{
    QFETCH(Batches, batches);
    QFETCH(OptionalMs, pack);
    QFETCH(bool, reopen);
    QFETCH(Rows, minutes);
    QFETCH(Rows, tenMinutes);
    QFETCH(Rows, hours);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    std::unique_ptr<HistoryStore> store;
    for (qsizetype i = 0; i < batches.size(); ++i) {
        if (!store || reopen) {
            store.reset();
            store = openStore(path);
            QVERIFY(store);
        }
        // Another readout alongside, in order: it keeps its own roll-ups.
        HistoryBatch batch{batches[i], {}};
        batch.readings << reading(kH0 + 2 * kHour + i * kMinute, 2, "Edit_LV", double(i));
        const Expected<void> appended = store->append(batch);
        QVERIFY2(appended.ok(), appended.ok() ? "" : qPrintable(appended.error().message));
        if (i == 0 && pack)
            QVERIFY(packAll(*store, *pack, 100));
    }
    QCOMPARE(rollupRows(path, "readings_minute"), minutes);
    QCOMPARE(rollupRows(path, "readings_10minutes"), tenMinutes);
    QCOMPARE(rollupRows(path, "readings_hour"), hours);
}

QTEST_GUILESS_MAIN(HistoryRollupsTest)
#include "tst_historyrollups.moc"
