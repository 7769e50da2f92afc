/*
 * Checks the rules by which export file names are derived from a chosen name, a part or copy
 * number, or a furnace number and a time. The tests come in pairs: a _data slot lists inputs with
 * the expected name, and Qt Test runs the slot of the same name once per row, which reads the
 * columns back by their names. The comparison is on strings alone, so the folders in the paths
 * need not exist. The auto-save test is the one that touches shared state, the default locale of
 * the process.
 */
#include "core/export/ExportNames.h"

#include <QTest>

using namespace zel;

class ExportNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void xlsName_data();
    void xlsName();
    void bitmapName_data();
    void bitmapName();
    void partName_data();
    void partName();
    void numberedName_data();
    void numberedName();
    void autoSaveName_data();
    void autoSaveName();
};

void ExportNamesTest::xlsName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");

    QTest::newRow("other extension replaced") << "run.txt"
                                              << "run.xls";
    QTest::newRow("no extension") << "run"
                                  << "run.xls";
    QTest::newRow("already xls") << "run.xls"
                                 << "run.xls";
    // The last dot stands before the last slash, so it belongs to the folder, and the ending is
    // added instead of replacing logs/run.
    QTest::newRow("dot in a folder name only") << "my.logs/run"
                                               << "my.logs/run.xls";
    QTest::newRow("only the last dot counts") << "run.2024.05"
                                              << "run.2024.xls";
    QTest::newRow("picture extension") << "x.bmp"
                                       << "x.xls";
    QTest::newRow("absolute path") << "/data/F1/run.csv"
                                   << "/data/F1/run.xls";
    // A colon after the last dot rules out an extension just as a slash does, so b:c stays and
    // .xls is added at the end.
    QTest::newRow("colon after the dot") << "a.b:c"
                                         << "a.b:c.xls";
    QTest::newRow("trailing dot") << "run."
                                  << "run.xls";
    // A name whose first character is its last dot counts as all extension, so .run is replaced
    // whole and just .xls is left.
    QTest::newRow("hidden file") << "/data/.run"
                                 << "/data/.xls";
}

void ExportNamesTest::xlsName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QCOMPARE(xlsExportName(chosen), expected);
}

void ExportNamesTest::bitmapName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "trend"
                           << "trend.bmp";
    // Unlike the .xls names, the ending is appended whatever the name ends in, so a chosen
    // trend.bmp gets a second .bmp.
    QTest::newRow("bmp appended again") << "trend.bmp"
                                        << "trend.bmp.bmp";
    QTest::newRow("other extension kept") << "run.xls"
                                          << "run.xls.bmp";
}

void ExportNamesTest::bitmapName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QCOMPARE(bitmapFileName(chosen), expected);
}

void ExportNamesTest::partName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("expected");

    // Part 1 keeps the plain name; from part 2 on the suffix goes in before the last dot of the
    // file name.
    QTest::newRow("first part is the name itself") << "/d/run.xls" << 1 << "/d/run.xls";
    QTest::newRow("second part") << "/d/run.xls" << 2 << "/d/run_part2.xls";
    QTest::newRow("tenth part") << "/d/run.xls" << 10 << "/d/run_part10.xls";
    QTest::newRow("no extension") << "/d/run" << 3 << "/d/run_part3";
    QTest::newRow("dot in folder only") << "/my.logs/run" << 2 << "/my.logs/run_part2";
    QTest::newRow("several dots") << "run.2024.xls" << 2 << "run.2024_part2.xls";
}

void ExportNamesTest::partName()
{
    QFETCH(QString, fileName);
    QFETCH(int, part);
    QFETCH(QString, expected);
    QCOMPARE(exportPartName(fileName, part), expected);
}

void ExportNamesTest::numberedName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first is the name itself") << "/d/F1_2024.xls" << 1 << "/d/F1_2024.xls";
    QTest::newRow("second") << "/d/F1_2024.xls" << 2 << "/d/F1_2024_2.xls";
    QTest::newRow("no extension") << "/d/run" << 3 << "/d/run_3";
    QTest::newRow("dot in a folder name only") << "/data/dir.v1/file" << 2 << "/data/dir.v1/file_2";
    // The stem before the dot is empty here, so the number comes first: nothing, then _2, then
    // .run.
    QTest::newRow("hidden file") << "/d/.run" << 2 << "/d/_2.run";
}

void ExportNamesTest::numberedName()
{
    QFETCH(QString, fileName);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(numberedExportName(fileName, n), expected);
}

void ExportNamesTest::autoSaveName_data()
{
    QTest::addColumn<QString>("workDir");
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");

    QTest::newRow("single-digit fields padded")
        << "/data" << 3 << QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))
        << "/data/AutoSave/F3_2024-03-05_07-08-09.xls";
    QTest::newRow("afternoon in 24-hour form")
        << "/data" << 12 << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58))
        << "/data/AutoSave/F12_2025-12-31_23-59-58.xls";
    QTest::newRow("midnight") << "/w" << 1 << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0))
                              << "/w/AutoSave/F1_2024-01-01_00-00-00.xls";
    QTest::newRow("milliseconds left out")
        << "/w" << 2 << QDateTime(QDate(2024, 6, 7), QTime(13, 14, 15, 999))
        << "/w/AutoSave/F2_2024-06-07_13-14-15.xls";
    QTest::newRow("year below 1000 keeps four digits")
        << "/w" << 4 << QDateTime(QDate(999, 6, 7), QTime(1, 2, 3))
        << "/w/AutoSave/F4_0999-06-07_01-02-03.xls";
}

void ExportNamesTest::autoSaveName()
{
    QFETCH(QString, workDir);
    QFETCH(int, furnace);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);

    // The name must not follow the operator's locale.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    // The name is taken into a variable so that the locale is set back before the comparison,
    // which leaves the function at once on a mismatch and would otherwise hand the Arabic locale
    // on to later code.
    const QString name = autoSaveFileName(workDir, furnace, now);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(name, expected);
}

QTEST_GUILESS_MAIN(ExportNamesTest)
#include "tst_exportnames.moc"
