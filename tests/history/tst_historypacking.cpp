/*
 * Checks that moving readings from plain rows of the readings table into hourly blocks in
 * readings_packed does not change what a reader gets. Most tests call makeStore, which writes one
 * fixed set of readings, packs the hours ended by a cutoff and closes the file; they then reopen
 * it through HistoryStore to write, pack or prune, through HistoryReader to read, or through
 * SqlPeek to look at the tables themselves. Damage is made by overwriting a block's data, and
 * depending on the call it has to end in an error, a gap or a skipped readout. Two further tests
 * cover files of schema version 1, which have no packed table.
 */
#include "HistoryFixture.h"
#include "core/history/PackedReadings.h"
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace zel;
using namespace zel::test;

namespace {

// 16 Dec 2026 08:00:00.000 UTC: the start of an hour.
constexpr qint64 kH0 = kT0 - 30 * kMinute;

using Readings = QVector<Reading>;
using Rows = QList<QVariantList>;

// Furnace 1's TC1 changes over three hours and once more a day later; its
// LV once days before, then once more; furnace 2 has one reading.
Readings fixture()
{
    // A reading is a change: its value holds until the next one of the same furnace and readout,
    // and std::nullopt means no value from then on. 08:59:59.999 and 09:00:00.000 lie on either
    // side of an hour's edge, 09:30 has a change of both readouts, and the last reading, at 10:00
    // the next day, stays plain when the day before is packed.
    return {
        reading(kH0 - 3 * kDay, 1, "Edit_LV", 760.0),
        reading(kH0, 1, "Edit_TC1", 100.0),
        reading(kH0 + 5 * kMinute, 2, "Edit_TC1", 50.0),
        reading(kH0 + 10 * kMinute, 1, "Edit_TC1", 101.0),
        reading(kH0 + kHour - 1, 1, "Edit_TC1", 102.0),
        reading(kH0 + kHour, 1, "Edit_TC1", 103.0),
        reading(kH0 + 90 * kMinute, 1, "Edit_LV", 1.23e-3),
        reading(kH0 + 90 * kMinute, 1, "Edit_TC1", std::nullopt),
        reading(kH0 + 2 * kHour + 5 * kMinute, 1, "Edit_TC1", 104.5),
        reading(kH0 + 26 * kHour, 1, "Edit_TC1", 105.0),
    };
}

// A point of a drawn line. The value is optional so that two gaps compare equal, which two NaNs
// would not.
struct Point
{
    qint64 t;
    std::optional<double> value;
    bool operator==(const Point&) const = default;
};

// Turns a readout's series into points that can be compared exactly. Series times are seconds in a
// double, so they are multiplied by 1000 and rounded, since cutting off the fraction could land a
// millisecond early. NaN, the mark of a gap in a series, becomes std::nullopt. A readout that is
// not in the span gives an empty list.
QVector<Point> pointsOf(const SpanData& span, const char* readout)
{
    QVector<Point> points;
    for (const SeriesData& series : span.series) {
        if (series.readout != QLatin1String(readout))
            continue;
        for (qsizetype i = 0; i < series.t.size(); ++i)
            points.append({qRound64(series.t[i] * 1000.0), std::isnan(series.value[i])
                                                               ? std::nullopt
                                                               : std::optional(series.value[i])});
    }
    return points;
}

// A block that is not one, and a real block cut short.
QList<std::pair<const char*, QByteArray>> damagedBlocks()
{
    // The cut block is made from changes at 09:00 and 09:30 and loses its last three bytes. The
    // same two byte arrays stand in for a block of any furnace or readout, and their names become
    // part of the test row names.
    return {
        {"garbage", QByteArray::fromHex("0011223344556677")},
        {"cut short", packReadings({{kH0 + kHour, 103.0}, {kH0 + 90 * kMinute, 7.0}}).chopped(3)}};
}

// Overwrites a block's data, as damage to the file would.
bool damageBlock(const QString& path, int furnace, const char* readout, qint64 hourMs,
                 const QByteArray& data)
{
    // True only if exactly one block was overwritten. A key that matches no block gives 0 and a
    // failed statement -1, so a test cannot go on with an undamaged file. The block's count column
    // keeps its old value.
    return SqlPeek(path).change(QStringLiteral("UPDATE readings_packed SET data=? WHERE "
                                               "furnace=? AND readout=? AND t=?"),
                                {data, furnace, QLatin1String(readout), hourMs}) == 1;
}

// What tells of furnace 1's LV block of 09:00 that cannot be read.
bool namesTheLvBlock(const QString& path, const QString& message)
{
    return message.startsWith(path + QStringLiteral(": ")) &&
           message.contains(QStringLiteral("furnace 1's Edit_LV in the hour from 2026-12-16 "
                                           "09:00 UTC cannot be read"));
}

Rows packedBlocks(const QString& path)
{
    // The order by furnace, readout and hour is the one in which the tests write their expected
    // blocks, LV before TC1. The packed bytes are left out, since the tests compare how many
    // changes a block has and not how they are encoded.
    return SqlPeek(path).rows(QStringLiteral(
        "SELECT furnace, readout, t, count FROM readings_packed ORDER BY furnace, readout, t"));
}

} // namespace

using OptionalMs = std::optional<qint64>;
// Makes the three types known to Qt's meta-type system, so that they can be columns of the data
// tables. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Readings)
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(OptionalMs)

class HistoryPackingTest : public QObject
{
    Q_OBJECT
private slots:
    void packStepTakesWholeHoursEndedByTheCutoff_data();
    void packStepTakesWholeHoursEndedByTheCutoff();
    void readsAreTheSameInBothTiers_data();
    void readsAreTheSameInBothTiers();
    void spanAndExtentReadBothTiers();
    void readingIntoAPackedHourIsMergedAndReadOnce();
    void pruneAcrossBothTiersKeepsTheValueInForce_data();
    void pruneAcrossBothTiersKeepsTheValueInForce();
    void damagedBlockIsAnError_data();
    void damagedBlockIsAnError();
    void damagedBlockLeavesTheWriterWriting_data();
    void damagedBlockLeavesTheWriterWriting();
    void damagedBlockReadsAsAGap_data();
    void damagedBlockReadsAsAGap();
    void pruneLeavesOnlyTheReadoutWithADamagedBlock_data();
    void pruneLeavesOnlyTheReadoutWithADamagedBlock();
    void versionOneFileIsReadBeforeItsWriterOpensIt();
    void packStepWithNothingToDo_data();
    void packStepWithNothingToDo();
    void versionOneFileOpensAndGetsTheNewTable();

private:
    // A store of the fixture, its older hours packed up to packCutoff
    // (none: all plain).
    QString makeStore(const QTemporaryDir& dir, std::optional<qint64> packCutoff);
};

// An empty path means that a step failed, so callers check it first. The store is closed when this
// returns, and the tests open the finished file afresh. The file lives in the caller's dir and
// goes away with it.
QString HistoryPackingTest::makeStore(const QTemporaryDir& dir, std::optional<qint64> packCutoff)
{
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    auto store = openStore(path);
    if (!store || !store->append({fixture(), {}}))
        return {};
    // packAll asks for one row at a time here, so the fixture is packed over many small steps
    // until one of them moves nothing.
    if (packCutoff && !packAll(*store, *packCutoff))
        return {};
    return path;
}

void HistoryPackingTest::packStepTakesWholeHoursEndedByTheCutoff_data()
{
    QTest::addColumn<qint64>("cutoff");
    QTest::addColumn<Rows>("blocks");    // furnace, readout, hour, changes
    // Blocks and plain rows together account for the whole fixture: a change is in one table or
    // the other, and a block's last number says how many changes it holds.
    QTest::addColumn<Rows>("plainRows"); // furnace, readout, t

    // The hour from 08:00 ends at 09:00:00.000, one millisecond after this cutoff, so none of it
    // may be packed although its readings are no later than the cutoff. The LV of three days
    // before lies in an hour that ended long ago.
    QTest::newRow("a millisecond before the first hour ends: only the LV of days before")
        << kH0 + kHour - 1 << Rows{{1, "Edit_LV", kH0 - 3 * kDay, 1}}
        << Rows{{1, "Edit_TC1", kH0},
                {1, "Edit_TC1", kH0 + 10 * kMinute},
                {1, "Edit_TC1", kH0 + kHour - 1},
                {1, "Edit_TC1", kH0 + kHour},
                {1, "Edit_TC1", kH0 + 90 * kMinute},
                {1, "Edit_TC1", kH0 + 2 * kHour + 5 * kMinute},
                {1, "Edit_TC1", kH0 + 26 * kHour},
                {1, "Edit_LV", kH0 + 90 * kMinute},
                {2, "Edit_TC1", kH0 + 5 * kMinute}};
    // 09:00:00.000 opens the next hour: it stays plain.
    QTest::newRow("exactly at the end of the first hour")
        << kH0 + kHour
        << Rows{{1, "Edit_LV", kH0 - 3 * kDay, 1}, {1, "Edit_TC1", kH0, 3}, {2, "Edit_TC1", kH0, 1}}
        << Rows{{1, "Edit_TC1", kH0 + kHour},
                {1, "Edit_TC1", kH0 + 90 * kMinute},
                {1, "Edit_TC1", kH0 + 2 * kHour + 5 * kMinute},
                {1, "Edit_TC1", kH0 + 26 * kHour},
                {1, "Edit_LV", kH0 + 90 * kMinute}};
    // The cutoff is 11:30, so the hours from 08:00, 09:00 and 10:00 are packed, TC1 having 3, 2
    // and 1 changes in them. A readout without a change in an hour gets no block for it: LV has
    // none at 08:00 or 10:00.
    QTest::newRow("half-way through the fourth hour")
        << kH0 + 3 * kHour + 30 * kMinute << Rows{{1, "Edit_LV", kH0 - 3 * kDay, 1},
                                                  {1, "Edit_LV", kH0 + kHour, 1},
                                                  {1, "Edit_TC1", kH0, 3},
                                                  {1, "Edit_TC1", kH0 + kHour, 2},
                                                  {1, "Edit_TC1", kH0 + 2 * kHour, 1},
                                                  {2, "Edit_TC1", kH0, 1}}
        << Rows{{1, "Edit_TC1", kH0 + 26 * kHour}};
}

void HistoryPackingTest::packStepTakesWholeHoursEndedByTheCutoff()
{
    QFETCH(qint64, cutoff);
    QFETCH(Rows, blocks);
    QFETCH(Rows, plainRows);
    QTemporaryDir dir;
    const QString path = makeStore(dir, cutoff);
    QVERIFY(!path.isEmpty());
    QCOMPARE(packedBlocks(path), blocks);
    // readout DESC puts Edit_TC1 before Edit_LV, as the expected plain rows are written. The
    // blocks above are sorted the other way.
    QCOMPARE(SqlPeek(path).rows(QStringLiteral(
                 "SELECT furnace, readout, t FROM readings ORDER BY furnace, readout DESC, t")),
             plainRows);
}

void HistoryPackingTest::readsAreTheSameInBothTiers_data()
{
    QTest::addColumn<OptionalMs>("packCutoff");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<Readings>("expected");

    // The same five questions are put to four stores, which makes 20 rows. The expected readings
    // do not mention the store, because where a reading is kept must not show. The last cutoff,
    // 14:00 the next day, lies past the end of the last reading's hour, so that store has no plain
    // rows left.
    const std::pair<const char*, std::optional<qint64>> stores[] = {
        {"plain", std::nullopt},
        {"packed up to the first hour", kH0 + kHour},
        {"packed but the last day", kH0 + 3 * kHour + 30 * kMinute},
        {"all packed", kH0 + 30 * kHour},
    };
    // 09:15, between TC1's changes at 09:00 and 09:30, so a read from here needs values that were
    // set earlier.
    const qint64 inSecondHour = kH0 + kHour + 15 * kMinute;
    const qint64 afterThird = kH0 + 2 * kHour + 30 * kMinute;
    for (const auto& [name, cutoff] : stores) {
        QTest::addRow("%s: everything", name)
            << cutoff << kH0 - 4 * kDay << kH0 + 27 * kHour
            << Readings{reading(kH0 - 3 * kDay, 1, "Edit_LV", 760.0),
                        reading(kH0, 1, "Edit_TC1", 100.0),
                        reading(kH0 + 10 * kMinute, 1, "Edit_TC1", 101.0),
                        reading(kH0 + kHour - 1, 1, "Edit_TC1", 102.0),
                        reading(kH0 + kHour, 1, "Edit_TC1", 103.0),
                        reading(kH0 + 90 * kMinute, 1, "Edit_LV", 1.23e-3),
                        reading(kH0 + 90 * kMinute, 1, "Edit_TC1", std::nullopt),
                        reading(kH0 + 2 * kHour + 5 * kMinute, 1, "Edit_TC1", 104.5),
                        reading(kH0 + 26 * kHour, 1, "Edit_TC1", 105.0)};
        // A value in force at the start is given the start's time: LV's 760 from three days before
        // and TC1's 103 from 09:00 both come back at 09:15. The changes up to 10:30 follow at
        // their own times, LV first where two times are equal.
        QTest::addRow("%s: from inside an hour, the values in force from earlier ones", name)
            << cutoff << inSecondHour << afterThird
            << Readings{reading(inSecondHour, 1, "Edit_LV", 760.0),
                        reading(inSecondHour, 1, "Edit_TC1", 103.0),
                        reading(kH0 + 90 * kMinute, 1, "Edit_LV", 1.23e-3),
                        reading(kH0 + 90 * kMinute, 1, "Edit_TC1", std::nullopt),
                        reading(kH0 + 2 * kHour + 5 * kMinute, 1, "Edit_TC1", 104.5)};
        // Both ends of the range count. TC1 has a change exactly at the start, so it appears once
        // and no earlier value is put before it, while LV has its 760 carried forward.
        QTest::addRow("%s: from the last millisecond of an hour into the next", name)
            << cutoff << kH0 + kHour - 1 << kH0 + kHour
            << Readings{reading(kH0 + kHour - 1, 1, "Edit_LV", 760.0),
                        reading(kH0 + kHour - 1, 1, "Edit_TC1", 102.0),
                        reading(kH0 + kHour, 1, "Edit_TC1", 103.0)};
        // In the store packed but for the last day, TC1's value at 10:30 comes from the 10:00
        // block and its next change from a plain row, so one read has to join the two tables.
        QTest::addRow("%s: across the edge of the plain rows", name)
            << cutoff << afterThird << kH0 + 26 * kHour
            << Readings{reading(afterThird, 1, "Edit_LV", 1.23e-3),
                        reading(afterThird, 1, "Edit_TC1", 104.5),
                        reading(kH0 + 26 * kHour, 1, "Edit_TC1", 105.0)};
        // Nothing was recorded before this range, so there is no value in force to start with and
        // the list is empty.
        QTest::addRow("%s: before anything", name)
            << cutoff << kH0 - 5 * kDay << kH0 - 4 * kDay << Readings{};
    }
}

void HistoryPackingTest::readsAreTheSameInBothTiers()
{
    QFETCH(OptionalMs, packCutoff);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(Readings, expected);
    QTemporaryDir dir;
    const QString path = makeStore(dir, packCutoff);
    QVERIFY(!path.isEmpty());
    auto reader = HistoryReader::open(path);
    QVERIFY(reader.ok());
    // Asks for furnace 1, so furnace 2's reading at 08:05 must not turn up in any row, although it
    // shares the readout name Edit_TC1.
    const Expected<Readings> read = (*reader)->readings(1, from, to);
    QVERIFY2(read.ok(), read.ok() ? "" : qPrintable(read.error().message));
    QCOMPARE(*read, expected);
}

void HistoryPackingTest::spanAndExtentReadBothTiers()
{
    const qint64 from = kH0 + kHour + 15 * kMinute;
    const qint64 to = kH0 + 2 * kHour + 30 * kMinute;
    // The first pass has plain rows only. In the second, everything but the reading of 10:00 the
    // next day is packed, so the span is drawn from blocks alone.
    for (const std::optional<qint64> cutoff :
         {std::optional<qint64>(), std::optional(kH0 + kDay)}) {
        QTemporaryDir dir;
        const QString path = makeStore(dir, cutoff);
        QVERIFY(!path.isEmpty());
        auto reader = HistoryReader::open(path);
        QVERIFY(reader.ok());
        // Short enough to be drawn from the changes themselves.
        const Expected<SpanData> span = (*reader)->span(1, from, to, 1600);
        QVERIFY2(span.ok(), span.ok() ? "" : qPrintable(span.error().message));
        // The line opens at the span's start with the value in force, 103 from 09:00, breaks at
        // 09:30, and is drawn on to the span's end with its last value, 104.5.
        QCOMPARE(pointsOf(*span, "Edit_TC1"),
                 (QVector<Point>{{from, 103.0},
                                 {kH0 + 90 * kMinute, std::nullopt},
                                 {kH0 + 2 * kHour + 5 * kMinute, 104.5},
                                 {to, 104.5}}));
        QCOMPARE(pointsOf(*span, "Edit_LV"),
                 (QVector<Point>{{from, 760.0}, {kH0 + 90 * kMinute, 1.23e-3}}));
        // Furnace 1 runs from the LV of three days before to TC1's last reading. In the packed
        // store the first time is in a block and the last in a plain row, so both tables count.
        QCOMPARE(*(*reader)->extent(1), std::optional(std::pair(kH0 - 3 * kDay, kH0 + 26 * kHour)));
        // Furnace 2 has one reading, so its first and last times are the same; in the packed store
        // that time has to be found in a block.
        QCOMPARE(*(*reader)->extent(2),
                 std::optional(std::pair(kH0 + 5 * kMinute, kH0 + 5 * kMinute)));
    }
}

// The clock was set back: readings come for an hour already packed, one
// of them at a time the block has too. Read once, the later one counting,
// before and after the hour is packed again.
void HistoryPackingTest::readingIntoAPackedHourIsMergedAndReadOnce()
{
    QTemporaryDir dir;
    // Packs the 08:00 hour, so TC1's changes at 08:00, 08:10 and 08:59:59.999 are in a block
    // before the late readings come.
    const QString path = makeStore(dir, kH0 + kHour);
    QVERIFY(!path.isEmpty());
    auto store = openStore(path);
    QVERIFY(store);
    // 08:10 is in the block already, with 101, and the 99 written now must win. 08:20 is new to
    // the hour.
    QVERIFY(store->append({{reading(kH0 + 10 * kMinute, 1, "Edit_TC1", 99.0),
                            reading(kH0 + 20 * kMinute, 1, "Edit_TC1", 98.0)},
                           {}}));
    const Readings expected{reading(kH0, 1, "Edit_TC1", 100.0),
                            reading(kH0 + 10 * kMinute, 1, "Edit_TC1", 99.0),
                            reading(kH0 + 20 * kMinute, 1, "Edit_TC1", 98.0),
                            reading(kH0 + kHour - 1, 1, "Edit_TC1", 102.0)};
    // Opens a new reader for each call, so it sees the file as it stands after the packing. The
    // range starts a millisecond before the hour, when TC1 had no value yet; the LV carried
    // forward to that moment is filtered out. A failure gives an empty list, which cannot equal
    // the expected one.
    const auto readHour = [&]() -> Readings {
        auto reader = HistoryReader::open(path);
        if (!reader)
            return {};
        const Expected<Readings> read = (*reader)->readings(1, kH0 - 1, kH0 + kHour - 1);
        if (!read)
            return {};
        Readings tc1 = *read;
        tc1.removeIf([](const Reading& r) { return r.readout != QLatin1String("Edit_TC1"); });
        return tc1;
    };
    QCOMPARE(readHour(), expected);
    QVERIFY(packAll(*store, kH0 + kHour));
    QCOMPARE(readHour(), expected);
    SqlPeek peek(path);
    // Three changes in the block and two plain rows, one of them at a time the block has, make 3 +
    // 2 - 1 = 4.
    QCOMPARE(peek.rows(QStringLiteral("SELECT count FROM readings_packed WHERE readout='Edit_TC1' "
                                      "AND furnace=1 AND t=%1")
                           .arg(kH0)),
             (Rows{{4}}));
    // Merged rows must leave the plain table, or the hour would be stored twice.
    QCOMPARE(peek.one(QStringLiteral("SELECT count(*) FROM readings WHERE t<%1").arg(kH0 + kHour))
                 .toInt(),
             0);
}

void HistoryPackingTest::pruneAcrossBothTiersKeepsTheValueInForce_data()
{
    QTest::addColumn<qint64>("packCutoff");
    QTest::addColumn<qint64>("pruneCutoff");
    // For each readout, pruning keeps the value in force at the cutoff and everything after it,
    // and removes what is older. Furnace 2's single reading is in force at each of these cutoffs,
    // so its block stays in all four rows.
    QTest::addColumn<Readings>("left"); // furnace 1's, in time order
    QTest::addColumn<Rows>("blocks");

    const Reading lvBefore = reading(kH0 - 3 * kDay, 1, "Edit_LV", 760.0);
    const Reading lvAfter = reading(kH0 + 90 * kMinute, 1, "Edit_LV", 1.23e-3);
    const Reading tcNone = reading(kH0 + 90 * kMinute, 1, "Edit_TC1", std::nullopt);
    const Reading tcThird = reading(kH0 + 2 * kHour + 5 * kMinute, 1, "Edit_TC1", 104.5);
    const Reading tcLast = reading(kH0 + 26 * kHour, 1, "Edit_TC1", 105.0);
    const qint64 packedButLastDay = kH0 + 3 * kHour + 30 * kMinute;

    // The cutoff is 09:15. TC1's value in force is the first change of the 09:00 block, so that
    // block stays whole with 2 changes and the 08:00 block goes. LV's value in force is still the
    // 760 of three days before, so nothing of LV is removed.
    QTest::newRow("in force from a whole packed hour: the hour before goes")
        << packedButLastDay << kH0 + kHour + 15 * kMinute
        << Readings{lvBefore, reading(kH0 + kHour, 1, "Edit_TC1", 103.0), lvAfter, tcNone, tcThird,
                    tcLast}
        << Rows{{1, "Edit_LV", kH0 - 3 * kDay, 1},
                {1, "Edit_LV", kH0 + kHour, 1},
                {1, "Edit_TC1", kH0 + kHour, 2},
                {1, "Edit_TC1", kH0 + 2 * kHour, 1},
                {2, "Edit_TC1", kH0, 1}};
    // At 09:40 TC1 is in force from 09:30, the second change of its block, so the block is written
    // again with 1 change instead of 2. Having no value counts as being in force too: dropping
    // that change would lose where the gap begins.
    QTest::newRow("in force from the middle of a packed hour: packed again from there")
        << packedButLastDay << kH0 + 100 * kMinute << Readings{lvAfter, tcNone, tcThird, tcLast}
        << Rows{{1, "Edit_LV", kH0 + kHour, 1},
                {1, "Edit_TC1", kH0 + kHour, 1},
                {1, "Edit_TC1", kH0 + 2 * kHour, 1},
                {2, "Edit_TC1", kH0, 1}};
    // At 11:00 the next day TC1 is in force from its plain row of 10:00, so none of its blocks is
    // needed. LV last changed at 09:30 the day before, and that block has to stay however old it
    // is.
    QTest::newRow("in force from a plain row: every older block goes")
        << packedButLastDay << kH0 + 27 * kHour << Readings{lvAfter, tcLast}
        << Rows{{1, "Edit_LV", kH0 + kHour, 1}, {2, "Edit_TC1", kH0, 1}};
    // Packing stopped at 09:00, so TC1 loses its 08:00 block and its plain row of 09:00 together,
    // and LV its old block, because the change that counts is a plain row at 09:30.
    QTest::newRow("older plain rows and blocks both go")
        << kH0 + kHour << kH0 + 100 * kMinute << Readings{lvAfter, tcNone, tcThird, tcLast}
        << Rows{{2, "Edit_TC1", kH0, 1}};
}

void HistoryPackingTest::pruneAcrossBothTiersKeepsTheValueInForce()
{
    QFETCH(qint64, packCutoff);
    QFETCH(qint64, pruneCutoff);
    QFETCH(Readings, left);
    QFETCH(Rows, blocks);
    QTemporaryDir dir;
    const QString path = makeStore(dir, packCutoff);
    QVERIFY(!path.isEmpty());
    {
        auto store = openStore(path);
        QVERIFY(store);
        // pruneAll takes small steps until one removes nothing, and fails if a readout was
        // skipped, so a block wrongly taken for damaged would show here. The store is closed
        // before the file is looked at.
        QVERIFY(pruneAll(*store, pruneCutoff));
    }
    QCOMPARE(packedBlocks(path), blocks);
    auto reader = HistoryReader::open(path);
    QVERIFY(reader.ok());
    // The range begins before the first reading, so no carried value is added and the result is
    // just what the file still holds.
    const Expected<Readings> read = (*reader)->readings(1, kH0 - 10 * kDay, kH0 + 30 * kHour);
    QVERIFY2(read.ok(), read.ok() ? "" : qPrintable(read.error().message));
    QCOMPARE(*read, left);
}

void HistoryPackingTest::damagedBlockIsAnError_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QByteArray>("data");

    // Reading with the blocks that cannot be read named, and pruning, go on
    // past such a block: see the tests below.
    for (const char* what : {"readings", "pack into it"}) {
        for (const auto& [name, data] : damagedBlocks())
            QTest::addRow("%s, %s", what, name) << what << data;
    }
}

void HistoryPackingTest::damagedBlockIsAnError()
{
    QFETCH(QString, what);
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    const QString path = makeStore(dir, kH0 + 3 * kHour);
    QVERIFY(!path.isEmpty());
    const qint64 inHour = kH0 + kHour + 15 * kMinute;
    // TC1's 09:00 block holds the changes of 09:00 and 09:30. A read from 09:15 needs it for both
    // the value in force and the change after it.
    QVERIFY(damageBlock(path, 1, "Edit_TC1", kH0 + kHour, data));
    // The row goes in by plain SQL and not through the store. Packing then has to merge it into
    // the damaged block, which it cannot do without reading that block.
    if (what == u"pack into it") {
        // A reading of the hour written after the clock was set back.
        QCOMPARE(SqlPeek(path).change(QStringLiteral("INSERT INTO readings(t, furnace, readout, "
                                                     "value) VALUES(?, 1, 'Edit_TC1', 1.0)"),
                                      {inHour}),
                 1);
    }
    auto store = openStore(path);
    QVERIFY(store);
    auto reader = HistoryReader::open(path);
    QVERIFY(reader.ok());
    Error error;
    if (what == u"readings") {
        // No list for unreadable blocks is passed, so the one damaged block fails the whole call.
        // With a list the same damage reads as a gap, as damagedBlockReadsAsAGap shows.
        const Expected<Readings> read = (*reader)->readings(1, inHour, inHour + kHour);
        QVERIFY(!read.ok());
        error = read.error();
    } else {
        const Expected<int> packed = store->packStep(kH0 + 3 * kHour, 100);
        QVERIFY(!packed.ok());
        error = packed.error();
        // Nothing of the step stays: the reading is still there, plain.
        QCOMPARE(SqlPeek(path)
                     .one(QStringLiteral("SELECT count(*) FROM readings WHERE t=%1").arg(inHour))
                     .toInt(),
                 1);
    }
    // The message names the file, the furnace, the readout and the hour in UTC, so that the block
    // can be found; the cause is in reason.
    QVERIFY2(error.message.startsWith(path + QStringLiteral(": ")), qPrintable(error.message));
    QVERIFY2(error.message.contains(QStringLiteral("furnace 1's Edit_TC1 in the hour from "
                                                   "2026-12-16 09:00 UTC cannot be read")),
             qPrintable(error.message));
    QVERIFY(!error.reason.isEmpty());
}

// The writer meets a damaged block when a readout's latest change is in it,
// or when a reading lands in its hour after the clock was set back: the
// reading is still stored, and the store takes the batches after it.
void HistoryPackingTest::damagedBlockLeavesTheWriterWriting_data()
{
    QTest::addColumn<QString>("readout");
    QTest::addColumn<qint64>("damagedHour");
    QTest::addColumn<qint64>("t");

    // The readings are at 09:15 and 09:16, both in the damaged hour.
    QTest::newRow("a late reading into the damaged hour")
        << "Edit_TC1" << kH0 + kHour << kH0 + kHour + 15 * kMinute;
    // LV's last change, at 09:30, is in the damaged block, and the new readings come at 11:00 and
    // 11:01 the next day. The hour they fall in is sound; what cannot be read is the value before
    // them.
    QTest::newRow("the readout's latest change is in the damaged block")
        << "Edit_LV" << kH0 + kHour << kH0 + 27 * kHour;
}

void HistoryPackingTest::damagedBlockLeavesTheWriterWriting()
{
    QFETCH(QString, readout);
    QFETCH(qint64, damagedHour);
    QFETCH(qint64, t);
    QTemporaryDir dir;
    const QString path = makeStore(dir, kH0 + 3 * kHour);
    QVERIFY(!path.isEmpty());
    const QByteArray name = readout.toLatin1();
    QVERIFY(
        damageBlock(path, 1, name.constData(), damagedHour, damagedBlocks().constFirst().second));
    // The store is opened after the damage, so it cannot still hold what the block said from
    // before.
    auto store = openStore(path);
    QVERIFY(store);
    // Two batches, so the second shows that the store goes on after meeting the block. The values
    // differ, which makes the second reading a change as well.
    for (const Reading& r :
         {reading(t, 1, name.constData(), 1.0), reading(t + kMinute, 1, name.constData(), 2.0)}) {
        const Expected<void> appended = store->append({{r}, {}});
        QVERIFY2(appended.ok(), qPrintable(appended.ok() ? QString() : appended.error().message));
    }
    // Both readings must be plain rows. SQLite writes REAL values with a decimal point, so the two
    // join to 1.0,2.0, and a lost one would leave a shorter text.
    QCOMPARE(SqlPeek(path)
                 .one(QStringLiteral("SELECT group_concat(value) FROM readings WHERE furnace=1 "
                                     "AND readout='%1' AND t IN (%2, %3)")
                          .arg(readout)
                          .arg(t)
                          .arg(t + kMinute))
                 .toString(),
             QStringLiteral("1.0,2.0"));
}

void HistoryPackingTest::damagedBlockReadsAsAGap_data()
{
    QTest::addColumn<QByteArray>("data");
    for (const auto& [name, data] : damagedBlocks())
        QTest::newRow(name) << data;
}

// Furnace 1's LV block of 09:00 (its change at 09:30) cannot be read: the
// LV shows no reading from 09:00 on, everything else reads as ever, and the
// block is named once.
void HistoryPackingTest::damagedBlockReadsAsAGap()
{
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    const QString path = makeStore(dir, kH0 + 3 * kHour + 30 * kMinute);
    QVERIFY(!path.isEmpty());
    // The changes of the other readouts in this hour are in blocks of their own, so damage to LV's
    // block must not touch TC1.
    QVERIFY(damageBlock(path, 1, "Edit_LV", kH0 + kHour, data));
    auto reader = HistoryReader::open(path);
    QVERIFY(reader.ok());

    QStringList unreadable;
    const Expected<Readings> read =
        (*reader)->readings(1, kH0 - 4 * kDay, kH0 + 27 * kHour, &unreadable);
    QVERIFY2(read.ok(), read.ok() ? "" : qPrintable(read.error().message));
    // The gap starts at 09:00, the start of the block's hour, and not at 09:30, because the time
    // of the change is itself inside the block. LV's 760 stands until then.
    QCOMPARE(*read, (Readings{reading(kH0 - 3 * kDay, 1, "Edit_LV", 760.0),
                              reading(kH0, 1, "Edit_TC1", 100.0),
                              reading(kH0 + 10 * kMinute, 1, "Edit_TC1", 101.0),
                              reading(kH0 + kHour - 1, 1, "Edit_TC1", 102.0),
                              reading(kH0 + kHour, 1, "Edit_LV", std::nullopt),
                              reading(kH0 + kHour, 1, "Edit_TC1", 103.0),
                              reading(kH0 + 90 * kMinute, 1, "Edit_TC1", std::nullopt),
                              reading(kH0 + 2 * kHour + 5 * kMinute, 1, "Edit_TC1", 104.5),
                              reading(kH0 + 26 * kHour, 1, "Edit_TC1", 105.0)}));
    QCOMPARE(unreadable.size(), 1);
    QVERIFY2(namesTheLvBlock(path, unreadable[0]), qPrintable(unreadable[0]));

    // From inside the hour: no value in force.
    unreadable.clear();
    // 09:15, asked for as a single moment. LV must not fall back to the 760 of the older block:
    // the damaged one may hold a later change, so the value is unknown. TC1 still has its 103 from
    // 09:00.
    const qint64 inHour = kH0 + 75 * kMinute;
    QCOMPARE(*(*reader)->readings(1, inHour, inHour, &unreadable),
             (Readings{reading(inHour, 1, "Edit_LV", std::nullopt),
                       reading(inHour, 1, "Edit_TC1", 103.0)}));
    QCOMPARE(unreadable.size(), 1);

    const Expected<SpanData> span = (*reader)->span(1, kH0, kH0 + 3 * kHour, 1600);
    QVERIFY2(span.ok(), span.ok() ? "" : qPrintable(span.error().message));
    // The span puts the gap at the same place as the list of readings, and names the block in its
    // own unreadable list.
    QCOMPARE(pointsOf(*span, "Edit_LV"),
             (QVector<Point>{{kH0, 760.0}, {kH0 + kHour, std::nullopt}}));
    QCOMPARE(pointsOf(*span, "Edit_TC1"), (QVector<Point>{{kH0, 100.0},
                                                          {kH0 + 10 * kMinute, 101.0},
                                                          {kH0 + kHour - 1, 102.0},
                                                          {kH0 + kHour, 103.0},
                                                          {kH0 + 90 * kMinute, std::nullopt},
                                                          {kH0 + 2 * kHour + 5 * kMinute, 104.5},
                                                          {kH0 + 3 * kHour, 104.5}}));
    QCOMPARE(span->unreadable.size(), 1);
    QVERIFY2(namesTheLvBlock(path, span->unreadable[0]), qPrintable(span->unreadable[0]));

    // The LV's last time is in the damaged hour; TC1's plain row is later.
    unreadable.clear();
    // The times still come out right because TC1 covers both the damaged hour and what follows it,
    // but the block that could not be asked for LV's last time is named all the same.
    const auto extent = (*reader)->extent(1, &unreadable);
    QVERIFY(extent.ok());
    QCOMPARE(*extent, std::optional(std::pair(kH0 - 3 * kDay, kH0 + 26 * kHour)));
    QCOMPARE(unreadable.size(), 1);
    QVERIFY2(namesTheLvBlock(path, unreadable[0]), qPrintable(unreadable[0]));
    // Furnace 2 has no damaged block and nothing to tell.
    const Expected<SpanData> other = (*reader)->span(2, kH0, kH0 + 3 * kHour, 1600);
    QVERIFY(other.ok());
    // A block is told of only to those who ask for its own furnace.
    QCOMPARE(other->unreadable, QStringList());
}

void HistoryPackingTest::pruneLeavesOnlyTheReadoutWithADamagedBlock_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("alsoFurnace2");
    for (const auto& [name, data] : damagedBlocks()) {
        QTest::addRow("%s, furnace 1's LV", name) << data << false;
        QTest::addRow("%s, furnace 1's LV and furnace 2's TC1", name) << data << true;
    }
}

// The LV's value in force at the cutoff is in its damaged block: the LV is
// left as it was, and told of once a step; TC1 is pruned as ever.
void HistoryPackingTest::pruneLeavesOnlyTheReadoutWithADamagedBlock()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, alsoFurnace2);
    QTemporaryDir dir;
    const QString path = makeStore(dir, kH0 + 3 * kHour + 30 * kMinute);
    QVERIFY(!path.isEmpty());
    QVERIFY(damageBlock(path, 1, "Edit_LV", kH0 + kHour, data));
    // The second damage is in furnace 2's only block, which holds its value in force, so two
    // readouts have to be skipped and counted.
    if (alsoFurnace2)
        QVERIFY(damageBlock(path, 2, "Edit_TC1", kH0, data));
    const qint64 cutoff = kH0 + 100 * kMinute;
    {
        auto store = openStore(path);
        QVERIFY(store);
        // pruneAll would count the skipped readout as a failure, so the steps are taken here. Each
        // one, the last that removes nothing included, must still report the skip; the limit of
        // ten ends the test if the steps never finish.
        for (int step = 0;; ++step) {
            QVERIFY(step < 10);
            const Expected<PruneOutcome> pruned = store->pruneStep(cutoff, 100);
            QVERIFY2(pruned.ok(), pruned.ok() ? "" : qPrintable(pruned.error().message));
            QVERIFY(pruned->skipped);
            // With two damaged readouts the message tells of furnace 1's LV, and skippedReadouts
            // gives the number.
            QVERIFY2(namesTheLvBlock(path, pruned->skipped->message),
                     qPrintable(pruned->skipped->message));
            QCOMPARE(pruned->skippedReadouts, alsoFurnace2 ? 2 : 1);
            if (pruned->removed == 0)
                break;
        }
    }
    // As when nothing is damaged, but for the LV's older block, which stays.
    QCOMPARE(packedBlocks(path), (Rows{{1, "Edit_LV", kH0 - 3 * kDay, 1},
                                       {1, "Edit_LV", kH0 + kHour, 1},
                                       {1, "Edit_TC1", kH0 + kHour, 1},
                                       {1, "Edit_TC1", kH0 + 2 * kHour, 1},
                                       {2, "Edit_TC1", kH0, 1}}));
    SqlPeek peek(path);
    // The damaged bytes must stay exactly as they were, neither rewritten nor deleted by the
    // pruning.
    QCOMPARE(peek.one(QStringLiteral("SELECT data FROM readings_packed WHERE readout='Edit_LV' "
                                     "AND t=%1")
                          .arg(kH0 + kHour))
                 .toByteArray(),
             data);
    // Roll-ups go by their time alone.
    QCOMPARE(peek.one(QStringLiteral("SELECT count(*) FROM readings_minute WHERE t<%1").arg(cutoff))
                 .toInt(),
             0);
}

// A file made before readings were packed, read while its writer has not
// upgraded it, or cannot: the file is read-only.
void HistoryPackingTest::versionOneFileIsReadBeforeItsWriterOpensIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    {
        auto store = openStore(path);
        QVERIFY(store);
        QVERIFY(store->append({fixture(), {}}));
    }
    {
        SqlPeek peek(path);
        // Turns a file of the present schema into one of version 1: the packed table goes and the
        // version is set back. rows() serves here to run a statement that returns nothing.
        peek.rows(QStringLiteral("DROP TABLE readings_packed"));
        QCOMPARE(peek.change(QStringLiteral("UPDATE history_meta SET value='1' WHERE "
                                            "key='schema_version'"),
                             {}),
                 1);
        // Moves what is in the write-ahead log into the database file and empties the log, so that
        // the file is complete by itself before it is made read-only.
        peek.rows(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    auto reader = HistoryReader::open(path);
    QVERIFY2(reader.ok(), reader.ok() ? "" : qPrintable(reader.error().message));
    const qint64 from = kH0 + kHour + 15 * kMinute;
    const qint64 to = kH0 + 2 * kHour + 30 * kMinute;
    const Expected<Readings> read = (*reader)->readings(1, from, to);
    QVERIFY2(read.ok(), read.ok() ? "" : qPrintable(read.error().message));
    // The same answer as a present-day store gives for 09:15 to 10:30, with both values in force
    // carried to the start. A reader that expected the packed table would fail on its first query.
    QCOMPARE(*read,
             (Readings{reading(from, 1, "Edit_LV", 760.0), reading(from, 1, "Edit_TC1", 103.0),
                       reading(kH0 + 90 * kMinute, 1, "Edit_LV", 1.23e-3),
                       reading(kH0 + 90 * kMinute, 1, "Edit_TC1", std::nullopt),
                       reading(kH0 + 2 * kHour + 5 * kMinute, 1, "Edit_TC1", 104.5)}));
    const Expected<SpanData> span = (*reader)->span(1, from, to, 1600);
    QVERIFY2(span.ok(), span.ok() ? "" : qPrintable(span.error().message));
    QCOMPARE(pointsOf(*span, "Edit_LV"),
             (QVector<Point>{{from, 760.0}, {kH0 + 90 * kMinute, 1.23e-3}}));
    const auto extent = (*reader)->extent(1);
    QVERIFY(extent.ok());
    QCOMPARE(*extent, std::optional(std::pair(kH0 - 3 * kDay, kH0 + 26 * kHour)));
    // Nor does reading it make the table.
    QCOMPARE(SqlPeek(path).one(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE "
                                              "name='readings_packed'")),
             QVariant(0));
}

void HistoryPackingTest::packStepWithNothingToDo_data()
{
    QTest::addColumn<Readings>("readings");
    QTest::addColumn<qint64>("cutoff");

    QTest::newRow("an empty store") << Readings{} << kH0 + kDay;
    // The second reading is at the cutoff itself, 08:59:59.999, but its hour ends a millisecond
    // later, so neither reading may move.
    QTest::newRow("only readings of the hour that has not ended")
        << Readings{reading(kH0, 1, "Edit_TC1", 1.0), reading(kH0 + kHour - 1, 2, "Edit_LV", 2.0)}
        << kH0 + kHour - 1;
    QTest::newRow("only readings after the cutoff")
        << Readings{reading(kH0 + kDay, 1, "Edit_TC1", 1.0)} << kH0;
}

void HistoryPackingTest::packStepWithNothingToDo()
{
    QFETCH(Readings, readings);
    QFETCH(qint64, cutoff);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    auto store = openStore(path);
    QVERIFY(store);
    QVERIFY(store->append({readings, {}}));
    // Asked twice, since a step that finds nothing must leave the store so that the next finds
    // nothing either. The 0 is what tells callers such as packAll to stop.
    for (int again = 0; again < 2; ++again) {
        const Expected<int> moved = store->packStep(cutoff, 100);
        QVERIFY(moved.ok());
        QCOMPARE(*moved, 0);
    }
    QCOMPARE(packedBlocks(path), Rows{});
    // The readings must still be plain rows; for the empty store both sides are 0.
    QCOMPARE(SqlPeek(path).one(QStringLiteral("SELECT count(*) FROM readings")).toInt(),
             readings.size());
}

// A file made before readings were packed, its tables as they were then.
void HistoryPackingTest::versionOneFileOpensAndGetsTheNewTable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    {
        SqlPeek peek(path);
        // The statements run one by one on the test's own connection, without HistoryStore, so
        // that the file has the old tables and no readings_packed. rows() does not report a failed
        // statement; the count of three readings below shows that the readings table was made and
        // filled.
        for (const char* sql : {
                 "PRAGMA journal_mode=WAL",
                 "CREATE TABLE history_meta(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) "
                 "WITHOUT ROWID",
                 "CREATE TABLE readings(t INTEGER NOT NULL, furnace INTEGER NOT NULL, readout "
                 "TEXT NOT NULL, value REAL, PRIMARY KEY(furnace, readout, t)) WITHOUT ROWID",
                 "CREATE TABLE events(t INTEGER NOT NULL, furnace INTEGER, kind TEXT NOT NULL, "
                 "text TEXT NOT NULL)",
                 "CREATE INDEX events_t ON events(t)",
                 "CREATE TABLE history_outbox(seq INTEGER PRIMARY KEY AUTOINCREMENT, t INTEGER "
                 "NOT NULL, furnace INTEGER, readout TEXT, value REAL, kind TEXT, text TEXT)",
                 "CREATE TABLE readings_hour(furnace INTEGER NOT NULL, readout TEXT NOT NULL, t "
                 "INTEGER NOT NULL, least REAL, greatest REAL, last REAL, gap INTEGER NOT NULL, "
                 "PRIMARY KEY(furnace, readout, t)) WITHOUT ROWID",
                 "INSERT INTO history_meta VALUES('schema_version', '1'), "
                 "('store_id', 'a5c3e0f2-1111-4222-8333-944455556666')",
             })
            peek.rows(QLatin1String(sql));
        peek.rows(QStringLiteral("INSERT INTO readings VALUES(%1, 1, 'Edit_TC1', 20.5), "
                                 "(%2, 1, 'Edit_TC1', 21.5), (%3, 1, 'Edit_TC1', 22.5)")
                      .arg(kH0)
                      .arg(kH0 + kMinute)
                      .arg(kH0 + 3 * kDay));
        QCOMPARE(peek.one(QStringLiteral("SELECT count(*) FROM readings")).toInt(), 3);
    }
    auto store = openStore(path);
    QVERIFY(store);
    // The same id shows that the file was upgraded in place and not replaced by a new one.
    QCOMPARE(store->storeId(), QStringLiteral("a5c3e0f2-1111-4222-8333-944455556666"));
    SqlPeek peek(path);
    QCOMPARE(peek.one(QStringLiteral("SELECT value FROM history_meta WHERE "
                                     "key='schema_version'")),
             QVariant(QStringLiteral("2")));
    // pk is a column's place in the primary key, 0 for none: a block is found by furnace, readout
    // and hour, while count and data are what it holds.
    QCOMPARE(peek.rows(QStringLiteral("SELECT name, pk FROM pragma_table_info('readings_packed') "
                                      "ORDER BY cid")),
             (Rows{{"furnace", 1}, {"readout", 2}, {"t", 3}, {"count", 0}, {"data", 0}}));
    // Its older readings pack and read as before.
    QVERIFY(packAll(*store, kH0 + 2 * kDay, 100));
    // The readings of 08:00 and 08:01 become one block of 2. The third is a day later than the
    // cutoff and stays plain.
    QCOMPARE(packedBlocks(path), (Rows{{1, "Edit_TC1", kH0, 2}}));
    auto reader = HistoryReader::open(path);
    QVERIFY(reader.ok());
    // The read starts between the two packed changes, so 20.5 is carried forward from 08:00 to
    // 08:00:30. 21.5 comes from the same block and 22.5 from the plain row.
    QCOMPARE(*(*reader)->readings(1, kH0 + 30 * kSecond, kH0 + 4 * kDay),
             (Readings{reading(kH0 + 30 * kSecond, 1, "Edit_TC1", 20.5),
                       reading(kH0 + kMinute, 1, "Edit_TC1", 21.5),
                       reading(kH0 + 3 * kDay, 1, "Edit_TC1", 22.5)}));
}

QTEST_GUILESS_MAIN(HistoryPackingTest)
#include "tst_historypacking.moc"
