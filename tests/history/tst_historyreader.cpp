/*
 * Checks what HistoryReader gives back from history files that the tests write through a store. Qt
 * Test runs initTestCase() first, which fills one file with 31 days of readings; the span, export
 * and extent tests then only read it. The event and damaged file tests build small files of their
 * own in separate temporary directories. Expected values follow from the pattern of the readings,
 * so a change in initTestCase() also changes what the later tests must expect.
 */
#include "HistoryFixture.h"
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace zel;
using namespace zel::test;

namespace {

// Points of one series with their times in ms, NaN kept as none.
struct Point
{
    qint64 t;
    std::optional<double> value;
};

// The series holds times in seconds as floating point. Rounding after the multiplication gives
// back whole milliseconds, so the tests can compare times exactly. `value` is read by the index of
// `t` and must be at least as long.
QVector<Point> pointsOf(const SeriesData& series)
{
    QVector<Point> points;
    for (qsizetype i = 0; i < series.t.size(); ++i)
        points.append({qRound64(series.t[i] * 1000.0), std::isnan(series.value[i])
                                                           ? std::nullopt
                                                           : std::optional(series.value[i])});
    return points;
}

// The result points into `span`, so it is valid only while that object lives unchanged. A readout
// without a series gives nullptr.
const SeriesData* seriesOf(const SpanData& span, const char* readout)
{
    for (const SeriesData& series : span.series) {
        if (series.readout == QLatin1String(readout))
            return &series;
    }
    return nullptr;
}

} // namespace

class HistoryReaderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void spanKeepsSpikesGapsAndTheValueInForce_data();
    void spanKeepsSpikesGapsAndTheValueInForce();
    void spanHasItsEvents();
    void readingsForExportBeginWithTheValuesInForce();
    void extentOfAFurnace();
    void damagedFileIsAnError();

private:
    QTemporaryDir m_dir;
    // Set once in initTestCase() and shared by the tests that read the long history.
    QString m_path;
};

// 31 days of furnace 2: TC1 at 100 every minute on the minute, with a
// spike to 900 of one second and a stretch without reading; LV once only.
void HistoryReaderTest::initTestCase()
{
    m_path = m_dir.filePath(QStringLiteral("history.sqlite"));
    auto store = openStore(m_path);
    QVERIFY(store);
    QVector<Reading> all;
    // LV is recorded a day before TC1 begins, so the spans asked for later hold no reading of it
    // and need the value in force. Furnace 3 uses the same readout name as furnace 2, which shows
    // up a reader that mixes furnaces.
    all << reading(kT0 - kDay, 2, "Edit_LV", 5e-3) << reading(kT0, 3, "Edit_TC1", 5);
    // Steps between 100 and 101, so every minute is a change.
    for (qint64 t = kT0; t <= kT0 + 31 * kDay; t += kMinute)
        all << reading(t, 2, "Edit_TC1", 100 + (t / kMinute) % 2);
    const qint64 spike = kT0 + 15 * kDay + 30 * kSecond;
    all << reading(spike, 2, "Edit_TC1", 900) << reading(spike + kSecond, 2, "Edit_TC1", 100);
    // No reading for ten minutes from day 20.
    const qint64 gap = kT0 + 20 * kDay + 10 * kSecond;
    all << reading(gap, 2, "Edit_TC1", std::nullopt);
    // The gap starts 10 s after a full minute, so the first t is minute 1 of day 20 and the last
    // is minute 10. Those ten readings go, otherwise they would end the gap early. The reading
    // added below ends it at 9 min 50 s.
    for (qint64 t = gap + kMinute - 10 * kSecond; t < gap + 10 * kMinute; t += kMinute)
        all.removeIf([t](const Reading& r) { return r.t == t && r.furnace == 2; });
    all << reading(gap + 10 * kMinute - 20 * kSecond, 2, "Edit_TC1", 100);
    // Spike and gap readings were appended after the regular ones and must move to their place in
    // time. The stable sort keeps the order of readings with equal times.
    std::stable_sort(all.begin(), all.end(),
                     [](const Reading& a, const Reading& b) { return a.t < b.t; });
    // As the writer hands them: in time order, a batch at a time.
    HistoryBatch batch;
    for (const Reading& r : all) {
        batch.readings << r;
        if (batch.readings.size() == 5000) {
            QVERIFY(store->append(batch).ok());
            batch = {};
        }
    }
    // The readings don't divide evenly by 5000, so the rest is still in the batch here.
    QVERIFY(store->append(batch).ok());
}

// Each row is one run of the test below. The columns must match its QFETCH lines in name and type.
void HistoryReaderTest::spanKeepsSpikesGapsAndTheValueInForce_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("span");
    QTest::addColumn<bool>("spike");
    QTest::addColumn<bool>("gap");

    const qint64 spike = kT0 + 15 * kDay + 30 * kSecond;
    const qint64 gap = kT0 + 20 * kDay + 10 * kSecond;
    QTest::newRow("1 min around the spike") << spike - 20 * kSecond << kMinute << true << false;
    QTest::newRow("10 min around the spike")
        << spike - 5 * kMinute << 10 * kMinute << true << false;
    QTest::newRow("1 h around the spike") << spike - 30 * kMinute << kHour << true << false;
    QTest::newRow("8 h around the spike") << spike - 4 * kHour << 8 * kHour << true << false;
    QTest::newRow("24 h around the spike") << spike - 12 * kHour << kDay << true << false;
    // Ends at day 19 and 30 s, before the gap on day 20, so only the spike may show.
    QTest::newRow("7 days around the spike") << spike - 3 * kDay << 7 * kDay << true << false;
    // With 1600 columns each one covers 27 minutes, far more than the one second of the spike or
    // the 9 min 40 s of the gap. Both must survive the reduction.
    QTest::newRow("30 days") << kT0 + 12 * kHour << 30 * kDay << true << true;
    QTest::newRow("1 h around the gap") << gap - 30 * kMinute << kHour << false << true;
    QTest::newRow("24 h around the gap") << gap - 12 * kHour << kDay << false << true;
    QTest::newRow("7 days around the gap") << gap - 3 * kDay << 7 * kDay << false << true;
    QTest::newRow("1 h of nothing special") << kT0 + 2 * kDay << kHour << false << false;
}

void HistoryReaderTest::spanKeepsSpikesGapsAndTheValueInForce()
{
    QFETCH(qint64, from);
    QFETCH(qint64, span);
    QFETCH(bool, spike);
    QFETCH(bool, gap);
    constexpr int kColumns = 1600;

    auto reader = HistoryReader::open(m_path);
    QVERIFY(reader.ok());
    const Expected<SpanData> data = (*reader)->span(2, from, from + span, kColumns);
    QVERIFY2(data.ok(), data.ok() ? "" : qPrintable(data.error().message));
    QCOMPARE(data->fromMs, from);
    QCOMPARE(data->series.size(), 2); // LV and TC1 of furnace 2 only
    const SeriesData* tc1 = seriesOf(*data, "Edit_TC1");
    const SeriesData* lv = seriesOf(*data, "Edit_LV");
    // The pointers are dereferenced next; a failed QVERIFY returns from the test before that.
    QVERIFY(tc1 && lv);
    const QVector<Point> points = pointsOf(*tc1);
    QVERIFY(!points.isEmpty());
    // A few points per pixel column at most.
    QVERIFY2(points.size() <= 5 * kColumns, qPrintable(QString::number(points.size())));
    // Begins at `from` with the value in force there: 100 or 101.
    QCOMPARE(points.first().t, from);
    QVERIFY(points.first().value);
    QVERIFY(*points.first().value == 100 || *points.first().value == 101);
    // Both flags are compared with the row in both directions: a spike or gap must not be lost,
    // nor appear where the span has none.
    bool sawSpike = false, sawGap = false;
    qint64 previous = from;
    for (const Point& p : points) {
        // Equal times are allowed, going back is not.
        QVERIFY(p.t >= previous);
        QVERIFY(p.t <= from + span);
        previous = p.t;
        sawSpike |= p.value == 900.0;
        sawGap |= !p.value;
        // Only recorded values may appear. An average of a column, such as 100.5, would fail here.
        if (p.value)
            QVERIFY(*p.value == 100 || *p.value == 101 || *p.value == 900);
    }
    QCOMPARE(sawSpike, spike);
    QCOMPARE(sawGap, gap);
    // LV never changed: its one value holds over the whole span.
    const QVector<Point> lvPoints = pointsOf(*lv);
    QVERIFY(!lvPoints.isEmpty());
    QCOMPARE(lvPoints.first().t, from);
    for (const Point& p : lvPoints)
        QCOMPARE(p.value, std::optional(5e-3));
}

void HistoryReaderTest::spanHasItsEvents()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    auto store = openStore(path);
    QVERIFY(store);
    HistoryBatch batch;
    batch.readings << reading(kT0, 1, "Edit_LV", 1.0);
    // For furnace 1 and the minute from kT0, "start" is too early, "b" belongs to furnace 2 and
    // "late" comes an hour on. That leaves "a" and "close", which has no furnace and so counts for
    // furnace 1 too.
    batch.events << HistoryEvent{kT0 - kSecond, std::nullopt, QStringLiteral("start"), {}}
                 << HistoryEvent{kT0 + kSecond, 1, QStringLiteral("export"), QStringLiteral("a")}
                 << HistoryEvent{kT0 + 2 * kSecond, 2, QStringLiteral("export"),
                                 QStringLiteral("b")}
                 << HistoryEvent{kT0 + 3 * kSecond, std::nullopt, QStringLiteral("close"), {}}
                 << HistoryEvent{kT0 + kHour, 1, QStringLiteral("line"), QStringLiteral("late")};
    QVERIFY(store->append(batch).ok());
    auto reader = HistoryReader::open(path);
    QVERIFY(reader.ok());
    const Expected<SpanData> data = (*reader)->span(1, kT0, kT0 + kMinute, 100);
    QVERIFY2(data.ok(), data.ok() ? "" : qPrintable(data.error().message));
    QStringList kinds;
    for (const HistoryEvent& e : data->events)
        kinds << e.kind + u':' + e.text;
    QCOMPARE(kinds, (QStringList{"export:a", "close:"}));
}

void HistoryReaderTest::readingsForExportBeginWithTheValuesInForce()
{
    auto reader = HistoryReader::open(m_path);
    QVERIFY(reader.ok());
    // Half a minute past a reading, so no row has this time in the file. The values in force must
    // come back stamped with `from`: LV from a day before kT0 and TC1 from minute 10.
    const qint64 from = kT0 + 10 * kMinute + 30 * kSecond;
    const Expected<QVector<Reading>> rows = (*reader)->readings(2, from, from + 2 * kMinute);
    QVERIFY(rows.ok());
    // kT0 is an even minute since 1970: TC1 is 100 there, 101 a minute on.
    QCOMPARE(*rows,
             (QVector<Reading>{reading(from, 2, "Edit_LV", 5e-3), reading(from, 2, "Edit_TC1", 100),
                               reading(kT0 + 11 * kMinute, 2, "Edit_TC1", 101),
                               reading(kT0 + 12 * kMinute, 2, "Edit_TC1", 100)}));
}

void HistoryReaderTest::extentOfAFurnace()
{
    auto reader = HistoryReader::open(m_path);
    QVERIFY(reader.ok());
    // The start comes from the single LV reading, the end from the last TC1 minute, so the extent
    // spans all readouts of the furnace.
    QCOMPARE(*(*reader)->extent(2), std::optional(std::pair(kT0 - kDay, kT0 + 31 * kDay)));
    QCOMPARE(*(*reader)->extent(3), std::optional(std::pair(kT0, kT0)));
    // A furnace without readings is a success holding no extent, not an error.
    QCOMPARE(*(*reader)->extent(4), std::nullopt);
}

void HistoryReaderTest::damagedFileIsAnError()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    // Closing writes out the buffered bytes before the reader opens the file.
    file.close();
    QVERIFY(!HistoryReader::open(path).ok());
    QVERIFY(!HistoryReader::open(dir.filePath(QStringLiteral("missing.sqlite"))).ok());
    // Opening for reading must not leave a new file behind.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing.sqlite"))));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(HistoryReaderTest)
#include "tst_historyreader.moc"
