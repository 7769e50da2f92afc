/*
 * Drives runSampleTick with a clock moved by hand and checks what one tick logs, plots and
 * decides. A fixture holds the counters that carry the cycle from tick to tick, the inputs and a
 * row count, and it feeds the count back so that the next row gets the next number. The tests
 * change inputs or counters before a tick, or advance the clock between ticks, then look at the
 * returned SampleTick. They cover row numbers, generated values, the auto-save and cycle-end
 * tests, failed conversions, and live readings in place of generated values.
 */
#include "core/sampling/FurnaceSampler.h"
#include "support/ManualClock.h"

#include <QTest>

using namespace zel;
using zel::test::ManualClock;

namespace {
// The two readout texts parse to 760 and 76, the values expected in series 0 and 1; live stays
// empty, so the other series are generated.
SampleInputs initialInputs(const QString& threshold = QStringLiteral("3000"), bool autoSave = true)
{
    return {QStringLiteral("7.60E+02"), QStringLiteral("7.60E+01"), threshold, autoSave};
}

// A furnace's sampler driven by a hand-moved clock. `rowsInView` stands in
// for the data view, which keeps every row the sampler logs.
struct SamplerFixture
{
    ManualClock clock{QDateTime(QDate(2026, 12, 16), QTime(8, 0, 0))};
    FurnaceCounters counters;
    SampleInputs inputs = initialInputs();
    int rowsInView = 0;

    SampleTick tick()
    {
        // The row count has to be set before the tick, because the new row takes it as its number.
        // It goes up afterwards only if the row was logged, so a refused row leaves the next
        // number unchanged.
        inputs.RowCount = rowsInView;
        const SampleTick result = runSampleTick(counters, inputs, clock);
        if (result.rowLogged)
            ++rowsInView;
        return result;
    }
    SampleTick tickAfter(qint64 ms)
    {
        clock.advance(ms);
        return tick();
    }
};
} // namespace

class TestFurnaceSampler : public QObject
{
    Q_OBJECT
private slots:
    void firstTickOfTheFirstCycle();
    void rowsAreNumberedFromZero();
    void baseValueFallsEachCycle_data();
    void baseValueFallsEachCycle();
    void autoSaveTrigger_data();
    void autoSaveTrigger();
    void cycleEndsByInterval_data();
    void cycleEndsByInterval();
    void stoppedTimerGoesOnWithTheOldCycle_data();
    void stoppedTimerGoesOnWithTheOldCycle();
    void clockSetBack();
    void unreadableThresholdKeepsTheRow();
    void unreadableReadoutKeepsNothing_data();
    void unreadableReadoutKeepsNothing();
    void liveReadoutsTakeTheirColumnAndSeries_data();
    void liveReadoutsTakeTheirColumnAndSeries();
    void liveVacuumIsNotReadFromItsText();
};

void TestFurnaceSampler::firstTickOfTheFirstCycle()
{
    SamplerFixture f;
    const SampleTick tick = f.tick();
    QVERIFY(tick.rowLogged);
    QCOMPARE(tick.rowNumber, 0);
    // Days are counted from 1899-12-30, so 2026-12-16 is 46372 and eight o'clock adds a third of a
    // day.
    QCOMPARE(tick.loggedAt.value, 46372.0 + 8.0 / 24); // 2026-12-16 08:00
    QCOMPARE(tick.loggedAt.utcOffsetSecs, f.clock.now().offsetFromUtc());
    const std::array<QString, 7> texts = {"7.60E+02", "10", "754", "900", "850", "600", "300"};
    QCOMPARE(tick.rowTexts, texts);
    QCOMPARE(tick.x, 0.0);
    QCOMPARE(tick.linePoints, kLineSeriesCount);
    // The row and the series differ in order and number: the row's texts 10 and 754 are turbo
    // speed and gas flow, while series 2 and 3 are gas flow and turbo speed, and series 1, the
    // high vacuum, has no text in the row.
    const std::array<double, 8> values = {760, 76, 550, 400, 300, 200, 100, 70};
    QCOMPARE(tick.lineValues, values);
    QVERIFY(tick.cursorMoved);
    QVERIFY(!tick.autoSaveTriggered);
    QVERIFY(!tick.cycleEnded);
    QVERIFY(!tick.error);
    QCOMPARE(f.rowsInView, 1);
    QVERIFY(f.counters.cycleUnderWay);
    QCOMPARE(f.counters.CycleStart, 46372.0 + 8.0 / 24);
}

void TestFurnaceSampler::rowsAreNumberedFromZero()
{
    SamplerFixture f;
    for (int n = 0; n < 5; ++n)
        QCOMPARE(f.tickAfter(1000).rowNumber, n);
    // After the log is emptied (CLEAR or an automatic export) numbering restarts.
    f.rowsInView = 0;
    QCOMPARE(f.tickAfter(1000).rowNumber, 0);
}

void TestFurnaceSampler::baseValueFallsEachCycle_data()
{
    QTest::addColumn<int>("cycle");
    QTest::addColumn<double>("series2");
    QTest::addColumn<double>("series7");
    // The base is 900 in the first cycle and falls by 50 with each further one; series 2 lies 350
    // below it and series 7 lies 830 below. In the 3rd cycle the base is 800, which gives 450 and
    // -30.
    QTest::newRow("1st cycle") << 1 << 550.0 << 70.0;
    QTest::newRow("2nd cycle") << 2 << 500.0 << 20.0;
    QTest::newRow("3rd cycle: series 7 negative") << 3 << 450.0 << -30.0;
    QTest::newRow("13th cycle: all negative") << 13 << -50.0 << -530.0;
    QTest::newRow("19th cycle: base 0") << 19 << -350.0 << -830.0;
    QTest::newRow("40th cycle: no lower bound") << 40 << -1400.0 << -1880.0;
}

void TestFurnaceSampler::baseValueFallsEachCycle()
{
    QFETCH(int, cycle);
    QFETCH(double, series2);
    QFETCH(double, series7);
    SamplerFixture f;
    // CycleCount holds the finished cycles, so the wanted cycle is reached by presetting one less
    // instead of running them all.
    f.counters.CycleCount = cycle - 1;
    const SampleTick tick = f.tick();
    QCOMPARE(tick.lineValues[2], series2);
    QCOMPARE(tick.lineValues[7], series7);
    QCOMPARE(tick.lineValues[3] - tick.lineValues[4], 100.0);
    QCOMPARE(tick.lineValues[0], 760.0); // the readouts do not follow the base
}

void TestFurnaceSampler::autoSaveTrigger_data()
{
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<int>("rowsBefore");
    QTest::addColumn<bool>("triggered");
    // The trigger needs a row number at least equal to the threshold, and numbers start at 0, so a
    // threshold of 3000 is met on the 3001st row.
    QTest::newRow("3000: row 2999 does not") << "3000" << true << 2999 << false;
    QTest::newRow("3000: row 3000 does") << "3000" << true << 3000 << true;
    QTest::newRow("0: first tick does") << "0" << true << 0 << true;
    QTest::newRow("negative: first tick does") << "-5" << true << 0 << true;
    QTest::newRow("unchecked never does") << "0" << false << 100000 << false;
    QTest::newRow("blank-led threshold") << " 12" << true << 12 << true;
}

void TestFurnaceSampler::autoSaveTrigger()
{
    QFETCH(QString, threshold);
    QFETCH(bool, autoSave);
    QFETCH(int, rowsBefore);
    QFETCH(bool, triggered);
    SamplerFixture f;
    f.inputs = initialInputs(threshold, autoSave);
    f.rowsInView = rowsBefore;
    const SampleTick tick = f.tick();
    QCOMPARE(tick.rowNumber, rowsBefore);
    QCOMPARE(tick.autoSaveTriggered, triggered);
    QVERIFY(!tick.error);
}

void TestFurnaceSampler::cycleEndsByInterval_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("ticksPerCycle");
    // The first tick of a cycle is at 0 and the cycle ends on the tick where two minutes have
    // passed: at 1 s that is tick 121, at 10 s tick 13, and at 5 or 10 min already the second.
    QTest::newRow("1 s") << 1000 << 121;
    QTest::newRow("10 s") << 10'000 << 13;
    QTest::newRow("5 min") << 300'000 << 2;
    QTest::newRow("10 min") << 600'000 << 2;
}

void TestFurnaceSampler::cycleEndsByInterval()
{
    QFETCH(int, intervalMs);
    QFETCH(int, ticksPerCycle);
    SamplerFixture f;
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (int n = 1; n <= ticksPerCycle; ++n) {
            // Only the very first tick runs without a step. The tick that opens the second cycle
            // comes an interval after the last one, yet its x is 0, because the start of the cycle
            // is taken anew at that tick.
            const SampleTick tick = n == 1 && cycle == 0 ? f.tick() : f.tickAfter(intervalMs);
            if (n == 1)
                QCOMPARE(tick.x, 0.0);
            QCOMPARE(tick.cycleEnded, n == ticksPerCycle);
            QCOMPARE(tick.lineValues[2], 550.0 - 50 * cycle);
        }
        QCOMPARE(f.counters.CycleCount, cycle + 1);
        QVERIFY(!f.counters.cycleUnderWay);
    }
}

void TestFurnaceSampler::stoppedTimerGoesOnWithTheOldCycle_data()
{
    QTest::addColumn<int>("pauseMinutes");
    QTest::addColumn<bool>("ends");
    // The end test looks at the minutes left over after whole hours and days: 61 min leaves 1 and
    // the cycle goes on, 62 min leaves 2 and ends it, and 1441 min leaves 1 again.
    QTest::newRow("1 h 01 min") << 61 << false;
    QTest::newRow("1 h 02 min") << 62 << true;
    QTest::newRow("1 day 1 min: whole days dropped") << 24 * 60 + 1 << false;
}

void TestFurnaceSampler::stoppedTimerGoesOnWithTheOldCycle()
{
    QFETCH(int, pauseMinutes);
    QFETCH(bool, ends);
    SamplerFixture f;
    f.tick();
    const SampleTick tick = f.tickAfter(qint64(pauseMinutes) * 60'000);
    QCOMPARE(tick.cycleEnded, ends);
    // The pause in days, from the first tick of the cycle.
    QVERIFY2(qAbs(tick.x - pauseMinutes / 1440.0) < 1e-9, qPrintable(QString::number(tick.x)));
}

void TestFurnaceSampler::clockSetBack()
{
    SamplerFixture f;
    f.tick();
    f.tickAfter(30'000);
    // The steps add up from the first tick: 30 s forward and 60 s back is -30 s, under two
    // minutes; another 120 s back makes -150 s, whose two minutes end the cycle.
    const SampleTick back = f.tickAfter(-60'000);
    QVERIFY(back.x < 0);
    QVERIFY(!back.cycleEnded);
    const SampleTick farBack = f.tickAfter(-120'000);
    QVERIFY(farBack.cycleEnded); // the magnitude counts
}

void TestFurnaceSampler::unreadableThresholdKeepsTheRow()
{
    SamplerFixture f;
    f.inputs = initialInputs(QStringLiteral("abc"));
    // 5000 rows are past the usual threshold of 3000 and three minutes would end a cycle, so both
    // flags would be set if the tests ran. They stay false because the failed conversion comes
    // before them, but after the row and the points are in.
    f.rowsInView = 5000;
    f.tick();
    const SampleTick tick = f.tickAfter(3 * 60'000);
    QVERIFY(tick.rowLogged);
    QCOMPARE(tick.linePoints, kLineSeriesCount);
    QVERIFY(tick.cursorMoved);
    QCOMPARE(f.rowsInView, 5002);
    QVERIFY(!tick.autoSaveTriggered);
    QVERIFY(!tick.cycleEnded); // both tests skipped
    QVERIFY(tick.error);
    QCOMPARE(tick.error->message, QStringLiteral("'abc' is not a valid integer value"));
}

void TestFurnaceSampler::unreadableReadoutKeepsNothing_data()
{
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("message");
    // The comma makes the first conversion fail, so no point is placed. In the next row the low
    // vacuum converts and its point is in before the high vacuum fails, which gives 1.
    QTest::newRow("low vacuum") << "7,60E+02"
                                << "7.60E+01" << 0
                                << "'7,60E+02' is not a valid floating point value";
    QTest::newRow("high vacuum") << "7.60E+02"
                                 << "" << 1 << "'' is not a valid floating point value";
}

void TestFurnaceSampler::unreadableReadoutKeepsNothing()
{
    QFETCH(QString, low);
    QFETCH(QString, high);
    QFETCH(int, points);
    QFETCH(QString, message);
    SamplerFixture f;
    f.inputs = {low, high, QStringLiteral("0"), true};
    for (int n = 0; n < 3; ++n) {
        const SampleTick tick = f.tickAfter(1000);
        QVERIFY(!tick.rowLogged);
        QCOMPARE(tick.rowNumber, 0); // nothing was added to the view
        QCOMPARE(tick.linePoints, points);
        QVERIFY(!tick.cursorMoved);
        QVERIFY(!tick.autoSaveTriggered);
        QCOMPARE(tick.error->message, message);
    }
    QCOMPARE(f.rowsInView, 0);
}

using LiveSet = QList<std::pair<LiveQuantity, LiveReading>>;
using RowTexts = std::array<QString, 7>;
using LineValues = std::array<double, 8>;
// Qt Test passes columns as QVariant, which needs the types declared; the aliases are needed
// because a comma inside a template type would split the macro's argument.
Q_DECLARE_METATYPE(LiveSet)
Q_DECLARE_METATYPE(RowTexts)
Q_DECLARE_METATYPE(LineValues)

void TestFurnaceSampler::liveReadoutsTakeTheirColumnAndSeries_data()
{
    QTest::addColumn<LiveSet>("live");
    QTest::addColumn<RowTexts>("texts");
    QTest::addColumn<LineValues>("values");

    using Q = LiveQuantity;
    const double gap = qQNaN();
    QTest::newRow("none live: as without instruments")
        << LiveSet{} << RowTexts{"7.60E+02", "10", "754", "900", "850", "600", "300"}
        << LineValues{760, 76, 550, 400, 300, 200, 100, 70};
    // A reading holds the value, the text the readout shows and the text to be logged, in that
    // order; the series take the first and the row takes the third.
    QTest::newRow("every one live")
        << LiveSet{{Q::LowVacuum, {1.2e-5, "1.20E-05", "1.20E-05"}},
                   {Q::HighVacuum, {3.4e-6, "3.40E-06", "3.40E-06"}},
                   {Q::GasFlow, {42, "0042", "0042"}},
                   {Q::TurboSpeed, {27000, "27000", "27000"}},
                   {Q::Tc1, {853, "0853", "0853"}},
                   {Q::Tc2, {300.4, "0300", "0300"}},
                   {Q::Tc3, {-5, "-005", "-005"}},
                   {Q::Tc4, {1200, "1200", "1200"}}}
        << RowTexts{"1.20E-05", "27000", "0042", "0853", "0300", "-005", "1200"}
        << LineValues{1.2e-5, 3.4e-6, 42, 27000, 853, 300.4, -5, 1200};
    QTest::newRow("turbo and TC2 live, the rest generated")
        << LiveSet{{Q::TurboSpeed, {38000, "38000", "38000"}}, {Q::Tc2, {851, "0851", "0851"}}}
        << RowTexts{"7.60E+02", "38000", "754", "900", "0851", "600", "300"}
        << LineValues{760, 76, 550, 38000, 300, 851, 100, 70};
    // Readouts too narrow for their values show hashes; the row and the
    // chart take the true values.
    QTest::newRow("hashes: the true value logged and plotted")
        << LiveSet{{Q::LowVacuum, {1e100, "########", "1.00E+100"}},
                   {Q::GasFlow, {123456, "####", "123456"}},
                   {Q::TurboSpeed, {-32768, "#####", "-32768"}},
                   {Q::Tc1, {9999.5, "####", "10000"}},
                   {Q::Tc4, {-1234, "####", "-1234"}}}
        << RowTexts{"1.00E+100", "-32768", "123456", "10000", "850", "600", "-1234"}
        << LineValues{1e100, 76, 123456, -32768, 9999.5, 200, 100, -1234};
    // A reading without a value still counts as a point: the cell is empty and the series gets
    // NaN, which leaves a gap, while linePoints stays at its full number.
    QTest::newRow("no reading: empty texts and gaps")
        << LiveSet{{Q::LowVacuum, {std::nullopt, "--------", ""}},
                   {Q::HighVacuum, {std::nullopt, "--------", ""}},
                   {Q::GasFlow, {std::nullopt, "----", ""}},
                   {Q::Tc4, {std::nullopt, "----", ""}}}
        << RowTexts{"", "10", "", "900", "850", "600", ""}
        << LineValues{gap, gap, gap, 400, 300, 200, 100, gap};
    QTest::newRow("high vacuum has no column")
        << LiveSet{{Q::HighVacuum, {5e-3, "5.00E-03", "5.00E-03"}}}
        << RowTexts{"7.60E+02", "10", "754", "900", "850", "600", "300"}
        << LineValues{760, 5e-3, 550, 400, 300, 200, 100, 70};
}

void TestFurnaceSampler::liveReadoutsTakeTheirColumnAndSeries()
{
    QFETCH(LiveSet, live);
    QFETCH(RowTexts, texts);
    QFETCH(LineValues, values);

    SamplerFixture f;
    // The number of the quantity is its index in live and also its series, which is why the loop
    // below can ask live by series number.
    for (const auto& [quantity, reading] : live)
        f.inputs.live[size_t(quantity)] = reading;
    const SampleTick tick = f.tick();
    QVERIFY(tick.rowLogged);
    QVERIFY(!tick.error);
    QCOMPARE(tick.rowTexts, texts);
    QCOMPARE(tick.linePoints, kLineSeriesCount);
    for (int s = 0; s < kLineSeriesCount; ++s) {
        const bool isLive = f.inputs.live[size_t(s)].has_value();
        QCOMPARE(tick.liveSeries[size_t(s)], isLive);
        if (qIsNaN(values[size_t(s)]))
            QVERIFY2(qIsNaN(tick.lineValues[size_t(s)]), qPrintable(QString::number(s)));
        else
            QCOMPARE(tick.lineValues[size_t(s)], values[size_t(s)]);
    }
    QVERIFY(tick.cursorMoved);
    QCOMPARE(f.rowsInView, 1);
}

void TestFurnaceSampler::liveVacuumIsNotReadFromItsText()
{
    // Dashes on a live readout are no reading, never a conversion error.
    SamplerFixture f;
    // As plain texts these would fail to convert; the live entries set below take their place, so
    // no conversion error arises.
    f.inputs.lowVacuumText = QStringLiteral("--------");
    f.inputs.highVacuumText = QStringLiteral("--------");
    f.inputs.live[size_t(LiveQuantity::LowVacuum)] = LiveReading{std::nullopt, "--------", {}};
    f.inputs.live[size_t(LiveQuantity::HighVacuum)] = LiveReading{std::nullopt, "--------", {}};
    const SampleTick tick = f.tick();
    QVERIFY(!tick.error);
    QVERIFY(tick.rowLogged);
    QCOMPARE(tick.rowTexts[0], QString());
    QVERIFY(qIsNaN(tick.lineValues[0]));
    QVERIFY(qIsNaN(tick.lineValues[1]));
}

QTEST_GUILESS_MAIN(TestFurnaceSampler)
#include "tst_furnacesampler.moc"
