#include "LogTable.h"

#include <QTest>

using namespace zel;

class TestLogTable : public QObject
{
    Q_OBJECT
private slots:
    void rowsKeepTheirTexts();
    void distinctTextsStayDistinct();
    void clearReleasesTheRows();
};

namespace {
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
    QCOMPARE(table.caption(0), QStringLiteral("7"));
}

QTEST_GUILESS_MAIN(TestLogTable)
#include "tst_logtable.moc"
