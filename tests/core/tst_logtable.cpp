/*
 * Checks that a log table gives back the texts put into it while it stores equal texts under one
 * shared id. Rows go in through append() with a number, a time and seven texts, and are read back
 * by column, by sub-text or by id. The table is handed the address of a formatter, so in each test
 * the formatter is declared first and outlives it.
 */
#include "core/log/LogTable.h"

#include <QTest>

using namespace zel;

class TestLogTable : public QObject
{
    Q_OBJECT
private slots:
    void rowsKeepTheirTexts();
    void distinctTextsStayDistinct();
    void clearReleasesTheRows();
    void pooledIdsNameTheTexts_data();
    void pooledIdsNameTheTexts();
};

namespace {
// Entry i is shown in column i + 2, after the number and the time.
const std::array<QString, 7> kTexts = {"7.60E+02", "10", "754", "900", "850", "600", "300"};
}

void TestLogTable::rowsKeepTheirTexts()
{
    const DateTimeTextFormatter formatter(QLocale::c());
    LogTable table(&formatter);
    const QDateTime at(QDate(2026, 12, 16), QTime(8, 30, 5));
    table.append(0, toDateTimeValue(at), kTexts);
    table.append(1, toDateTimeValue(at.addSecs(1)), kTexts);
    QCOMPARE(table.rowCount(), 2);
    QCOMPARE(table.text(1, 0), QStringLiteral("1"));
    // The C locale is named on both sides, so the expected text does not depend on the machine's
    // settings.
    QCOMPARE(table.text(0, 1), dateTimeText(QLocale::c(), at));
    QCOMPARE(table.text(1, 1), dateTimeText(QLocale::c(), at.addSecs(1)));
    for (int column = 2; column < kLogColumnCount; ++column)
        QCOMPARE(table.text(1, column), kTexts[column - 2]);
    QCOMPARE(logColumnCaptions().size(), kLogColumnCount);
    QCOMPARE(logColumnCaptions().at(1), QStringLiteral("날 짜  /  시 간"));
}

void TestLogTable::distinctTextsStayDistinct()
{
    // Pooled texts must never bleed into other rows.
    const DateTimeTextFormatter formatter(QLocale::c());
    LogTable table(&formatter);
    // 70,000 different texts are more than the 65,536 that 16 bits can number. An id that wrapped
    // round would make a late row show an early row's text, so rows on both sides of that count
    // are read.
    for (int n = 0; n < 70'000; ++n) {
        auto texts = kTexts;
        texts[0] = QString::number(n);
        table.append(n, 0.5, texts);
    }
    for (int n : {0, 1, 65'534, 65'535, 65'536, 69'999})
        QCOMPARE(table.text(n, 2), QString::number(n));
}

void TestLogTable::clearReleasesTheRows()
{
    const DateTimeTextFormatter formatter(QLocale::c());
    LogTable table(&formatter);
    table.append(0, 1.0, kTexts);
    table.removeLast();
    QCOMPARE(table.rowCount(), 0);
    table.append(0, 1.0, kTexts);
    table.clear();
    QCOMPARE(table.rowCount(), 0);
    table.append(7, 1.0, kTexts);
    // The caption follows the number given to append(), not the row's position: row 0 shows 7.
    QCOMPARE(table.caption(0), QStringLiteral("7"));
}

void TestLogTable::pooledIdsNameTheTexts_data()
{
    QTest::addColumn<QStringList>("vacuum"); // one row each
    QTest::newRow("one text") << QStringList{"7.60E+02", "7.60E+02", "7.60E+02"};
    QTest::newRow("texts coming back")
        << QStringList{"7.60E+02", "7.50E+02", "7.60E+02", "7.50E+02"};
    // These texts also stand in other columns of kTexts, so an id has to be shared across columns,
    // not just down one.
    QTest::newRow("texts of other columns") << QStringList{"10", "300", "754"};
    QTest::newRow("empty and Korean") << QStringList{"", "오류", "", "오류"};
}

void TestLogTable::pooledIdsNameTheTexts()
{
    QFETCH(QStringList, vacuum);
    const DateTimeTextFormatter formatter(QLocale::c());
    LogTable table(&formatter);
    QCOMPARE(table.formatter(), &formatter);
    auto fill = [&] {
        for (int r = 0; r < vacuum.size(); ++r) {
            auto texts = kTexts;
            texts[0] = vacuum[r];
            table.append(r, 0.5, texts);
        }
    };
    fill();
    QHash<QString, std::uint32_t> seen;
    for (int r = 0; r < table.rowCount(); ++r) {
        const LogTable::TextIds& ids = table.textIds(r);
        // Id i belongs to sub-text i + 1; sub-text 0 has no part in this check.
        for (int i = 0; i < kSubTextCount - 1; ++i) {
            const QString text = table.subText(r, i + 1);
            QCOMPARE(table.pooledText(ids[size_t(i)]), text);
            // Equal texts share one id, different texts never do.
            const auto it = seen.constFind(text);
            if (it != seen.constEnd())
                QCOMPARE(ids[size_t(i)], *it);
            else
                QVERIFY(!seen.values().contains(ids[size_t(i)]));
            // Inserted after the check, or a new text's id would be found among the earlier ones
            // and fail.
            seen.insert(text, ids[size_t(i)]);
        }
    }
    // An id names the same text after the rows are cleared and written again.
    table.clear();
    fill();
    // seen still holds the ids from before clear(), so the refilled rows are compared with the
    // first filling.
    for (int r = 0; r < table.rowCount(); ++r) {
        for (int i = 0; i < kSubTextCount - 1; ++i)
            QCOMPARE(table.textIds(r)[size_t(i)], seen.value(table.subText(r, i + 1)));
    }
}

QTEST_GUILESS_MAIN(TestLogTable)
#include "tst_logtable.moc"
