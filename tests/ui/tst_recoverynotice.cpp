// What the operator reads after a start-up recovery: a few file names per
// furnace at most, however many files a long journal filled.
#include "ui/safety/RecoveryNotice.h"

#include <QTest>

using namespace zel;

namespace {

// Builds the names one recovery leaves behind: the first file carries no part number, later ones
// count from _part2. So parts(2) ends in _part2.xls and parts(120) in _part120.xls. The loop
// starts at 2, so a count of 1 or less still gives one name.
QStringList parts(int count)
{
    QStringList files{QStringLiteral("/w/AutoSave/F1_2026-12-16_08-30-00_recovered.xls")};
    for (int part = 2; part <= count; ++part)
        files
            << QStringLiteral("/w/AutoSave/F1_2026-12-16_08-30-00_recovered_part%1.xls").arg(part);
    return files;
}

} // namespace

class TestRecoveryNotice : public QObject
{
    Q_OBJECT
private slots:
    // The expected texts group digits with commas, as in 7,864,200, so the default locale is
    // pinned here before the rows run; under the machine's own locale they could differ.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void lines_data();
    void lines();
};

void TestRecoveryNotice::lines_data()
{
    QTest::addColumn<RecoveryReport>("report");
    QTest::addColumn<QStringList>("expected");

    RecoveryReport one;
    // The fields stand in the order furnace, rows, files. A single row also tests the grammar: "1
    // row ... was" here against "rows ... were" in the later cases.
    one.recovered = {{2, 1, {QStringLiteral("/w/AutoSave/F2_x_recovered.xls")}}};
    QTest::newRow("one row")
        << one
        << QStringList{"Furnace 2: 1 row not saved by a console that did not close cleanly was "
                       "recovered to /w/AutoSave/F2_x_recovered.xls"};

    RecoveryReport many;
    // Three of the 120 names are spelled out and the rest are counted: 120 - 3 = 117 more.
    many.recovered = {{1, 7'864'200, parts(120)}};
    QTest::newRow("120 files name three")
        << many
        << QStringList{
               "Furnace 1: 7,864,200 rows not saved by a console that did not close "
               "cleanly were recovered to /w/AutoSave/F1_2026-12-16_08-30-00_recovered.xls, "
               "/w/AutoSave/F1_2026-12-16_08-30-00_recovered_part2.xls, "
               "/w/AutoSave/F1_2026-12-16_08-30-00_recovered_part3.xls and 117 more in "
               "AutoSave"};

    RecoveryReport journals;
    // Three journals with two furnaces each make six entries. The first four get a line each; the
    // last two are summed as 2 x 10 = 20 rows in 2 x 2 = 4 files. Entries of the same furnace are
    // not merged, and the furnace in each line comes from the entry: furnace 2 is named although
    // parts() writes F1 into its paths.
    for (int j = 0; j < 3; ++j)
        for (int f = 1; f <= 2; ++f)
            journals.recovered.append({f, 10, parts(2)});
    QTest::newRow("six recoveries: four lines and a sum")
        << journals
        << QStringList{"Furnace 1: 10 rows not saved by a console that did not close cleanly were "
                       "recovered to /w/AutoSave/F1_2026-12-16_08-30-00_recovered.xls, "
                       "/w/AutoSave/F1_2026-12-16_08-30-00_recovered_part2.xls",
                       "Furnace 2: 10 rows not saved by a console that did not close cleanly were "
                       "recovered to /w/AutoSave/F1_2026-12-16_08-30-00_recovered.xls, "
                       "/w/AutoSave/F1_2026-12-16_08-30-00_recovered_part2.xls",
                       "Furnace 1: 10 rows not saved by a console that did not close cleanly were "
                       "recovered to /w/AutoSave/F1_2026-12-16_08-30-00_recovered.xls, "
                       "/w/AutoSave/F1_2026-12-16_08-30-00_recovered_part2.xls",
                       "Furnace 2: 10 rows not saved by a console that did not close cleanly were "
                       "recovered to /w/AutoSave/F1_2026-12-16_08-30-00_recovered.xls, "
                       "/w/AutoSave/F1_2026-12-16_08-30-00_recovered_part2.xls",
                       "20 rows more recovered to 4 more files in AutoSave"};

    RecoveryReport blank;
    // The fourth value counts rows that came back blank. They are part of the 5, not added to
    // them, so the first line still says 5 rows and a second line speaks of "2 rows of them".
    blank.recovered = {{3, 5, {QStringLiteral("/w/AutoSave/F3_x_recovered.xls")}, 2}};
    QTest::newRow("rows the journal no longer gave")
        << blank
        << QStringList{"Furnace 3: 5 rows not saved by a console that did not close cleanly were "
                       "recovered to /w/AutoSave/F3_x_recovered.xls",
                       "2 rows of them could no longer be read from the journal and are blank in "
                       "the recovered files"};

    // Nothing is listed as recovered here, so only the report-wide lines appear. Their order is
    // fixed by the notice, not by the assignments: exports taken back, then damage, then the stop.
    RecoveryReport damaged;
    damaged.damagedJournals = 1;
    damaged.skippedBytes = 1234;
    damaged.undoneExports = 1;
    damaged.interrupted = true;
    QTest::newRow("damage, an export taken back, a stop")
        << damaged
        << QStringList{"1 export(s) cut short by the end of the earlier console were taken back; "
                       "their rows are in the recovered files",
                       "1 journal(s) held damaged records: 1,234 bytes could not be read and "
                       "were skipped; every whole record was recovered",
                       "The recovery stopped for the close; the rest is recovered at the next "
                       "start"};

    // An empty report must give an empty list, not a list holding a blank line.
    QTest::newRow("nothing to say") << RecoveryReport{} << QStringList{};
}

void TestRecoveryNotice::lines()
{
    QFETCH(RecoveryReport, report);
    QFETCH(QStringList, expected);
    // The whole list is compared, so a missing, extra or reordered line fails just as a changed
    // word does.
    QCOMPARE(recoveryNoticeLines(report), expected);
}

// Runs without a GUI application, so recoveryNoticeLines() has to stay free of widgets.
QTEST_GUILESS_MAIN(TestRecoveryNotice)
#include "tst_recoverynotice.moc"
