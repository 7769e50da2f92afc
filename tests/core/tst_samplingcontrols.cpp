/*
 * Checks two pieces of sampling arithmetic that need no window: how a list index, the current
 * interval and the running flag become a new timer setting, and how a stopwatch carries from
 * seconds to minutes to hours. Qt Test runs each _data slot before the test of the same name,
 * which fetches the columns by name, so names and types must agree within a pair. Every row builds
 * its own values, so nothing carries over between rows.
 */
#include "core/sampling/SamplingInterval.h"
#include "core/time/ElapsedCounter.h"

#include <QTest>

using namespace zel;

// The interval box's table and the stopwatch arithmetic.
class TestSamplingControls : public QObject
{
    Q_OBJECT
private slots:
    void intervalChoice_data();
    void intervalChoice();
    void stopwatchCarries_data();
    void stopwatchCarries();
    void stopwatchReset();
};

void TestSamplingControls::intervalChoice_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("expectedInterval");
    QTest::addColumn<bool>("expectedEnabled");
    QTest::addColumn<QString>("panel");
    // Starts from 1000 ms, which none of the indexes 0 to 4 yields, so the expected 10'000 can
    // only come from the index.
    QTest::newRow("10 sec from the start") << 0 << 1000 << true << 10'000 << true << "10 sec";
    QTest::newRow("30 sec") << 1 << 10'000 << true << 30'000 << true << "30 sec";
    QTest::newRow("01 min") << 2 << 10'000 << true << 60'000 << true << "01 min";
    QTest::newRow("05 min") << 3 << 10'000 << true << 300'000 << true << "05 min";
    QTest::newRow("10 min") << 4 << 10'000 << true << 600'000 << true << "10 min";
    QTest::newRow("stop keeps the interval") << 5 << 30'000 << true << 30'000 << false << "stop";
    QTest::newRow("stop while stopped") << 5 << 30'000 << false << 30'000 << false << "stop";
    QTest::newRow("pick while stopped restarts")
        << 2 << 30'000 << false << 60'000 << true << "01 min";
    // Index -1 stands for no list entry: the interval stays, the timer runs and the panel text is
    // empty.
    QTest::newRow("typed text restarts a stopped timer")
        << -1 << 30'000 << false << 30'000 << true << "";
    QTest::newRow("typed text while sampling") << -1 << 30'000 << true << 30'000 << true << "";
}

void TestSamplingControls::intervalChoice()
{
    QFETCH(int, index);
    QFETCH(int, interval);
    QFETCH(bool, enabled);
    QFETCH(int, expectedInterval);
    QFETCH(bool, expectedEnabled);
    QFETCH(QString, panel);
    const TimerSetting setting = applyIntervalChoice(index, interval, enabled);
    QCOMPARE(setting.intervalMs, expectedInterval);
    QCOMPARE(setting.enabled, expectedEnabled);
    QCOMPARE(setting.panelText, panel);
}

void TestSamplingControls::stopwatchCarries_data()
{
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("00:00:00") << 0 << 0 << 0 << "00:00:01";
    QTest::newRow("00:00:59") << 0 << 0 << 59 << "00:01:00";
    QTest::newRow("00:59:59") << 0 << 59 << 59 << "01:00:00";
    // Hours grow past two digits instead of wrapping.
    QTest::newRow("99:59:59") << 99 << 59 << 59 << "100:00:00";
    QTest::newRow("999:59:59") << 999 << 59 << 59 << "1000:00:00";
}

void TestSamplingControls::stopwatchCarries()
{
    QFETCH(int, hours);
    QFETCH(int, minutes);
    QFETCH(int, seconds);
    QFETCH(QString, shown);
    // The braces take seconds first, the reverse of the column order.
    ElapsedCounter counter{seconds, minutes, hours};
    counter.tick();
    QCOMPARE(QStringList({ElapsedCounter::text(counter.ElapsedHour),
                          ElapsedCounter::text(counter.ElapsedMin),
                          ElapsedCounter::text(counter.ElapsedSec)})
                 .join(u':'),
             shown);
}

void TestSamplingControls::stopwatchReset()
{
    // All three fields start nonzero, so a reset that missed one would show here or in the sum
    // below.
    ElapsedCounter counter{12, 34, 5};
    counter.reset();
    QCOMPARE(ElapsedCounter::text(counter.ElapsedSec), QStringLiteral("00"));
    counter.tick();
    QCOMPARE(counter.ElapsedSec, 1);
    QCOMPARE(counter.ElapsedMin + counter.ElapsedHour, 0);
}

QTEST_GUILESS_MAIN(TestSamplingControls)
#include "tst_samplingcontrols.moc"
