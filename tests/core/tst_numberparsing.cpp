/*
 * Two table-driven tests pin down what parseFloatText() and parseIntegerText() accept and refuse,
 * and a third covers the default locale. Qt Test pairs each slot ending in _data with the slot of
 * the same name without it, which then runs once per row of text, expected verdict and expected
 * value. Accepted rows compare the number. Refused rows compare the whole error message, so its
 * wording, including the quoted input, is part of what is tested.
 */
#include "core/sampling/NumberParsing.h"

#include <QTest>

using namespace zel;

class TestNumberParsing : public QObject
{
    Q_OBJECT
private slots:
    void floats_data();
    void floats();
    void floatsIgnoreTheLocale();
    void integers_data();
    void integers();
};

void TestNumberParsing::floats_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("readout low vacuum") << "7.60E+02" << true << 760.0;
    QTest::newRow("readout high vacuum") << "7.60E+01" << true << 76.0;
    QTest::newRow("negative exponent") << "1.5e-3" << true << 0.0015;
    QTest::newRow("integer") << "754" << true << 754.0;
    QTest::newRow("signed") << "-30" << true << -30.0;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    // Blanks on both sides are accepted here, while the integer table below takes a leading blank
    // and refuses a trailing one.
    QTest::newRow("blanks around") << "  12.5 " << true << 12.5;
    QTest::newRow("comma separator") << "7,60E+02" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("exponent without digits") << "1e" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("hex float") << "0x1p3" << false << 0.0;
    QTest::newRow("trailing garbage") << "12x" << false << 0.0;
}

void TestNumberParsing::floats()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const Expected<double> parsed = parseFloatText(text);
    // A failed QCOMPARE returns from the slot, so the dereference further down is reached only
    // when parsing gave the expected verdict.
    QCOMPARE(parsed.ok(), ok);
    if (ok)
        QCOMPARE(*parsed, value);
    else
        QCOMPARE(parsed.error().message,
                 QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

void TestNumberParsing::floatsIgnoreTheLocale()
{
    // Logging must work where the user's separator is a comma.
    const QLocale before;
    // German writes a comma before the decimals and a point between groups of digits, so a parser
    // that followed the default locale could misread the readout's point.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const Expected<double> parsed = parseFloatText(u"7.60E+02");
    // Put back before the checks, because a failing QVERIFY returns at once and would leave the
    // German default to the tests that follow.
    QLocale::setDefault(before);
    QVERIFY(parsed.ok());
    QCOMPARE(*parsed, 760.0);
}

void TestNumberParsing::integers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("threshold 3000") << "3000" << true << 3000;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("negative") << "-5" << true << -5;
    QTest::newRow("plus sign") << "+7" << true << 7;
    QTest::newRow("leading blank") << " 12" << true << 12;
    // One sixteen plus fifteen gives 31; the dollar sign and 0x both mark hexadecimal digits.
    QTest::newRow("hex dollar") << "$1F" << true << 31;
    QTest::newRow("hex 0x") << "0x10" << true << 16;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // 2147483648 does not fit an int, so the literal is a long long that is negated first and then
    // cast; the result is exactly the lowest int.
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("too large") << "99999999999" << false << 0;
    // One more than the largest int, so the limit is tested at its edge and not just far beyond it
    // as in the row before.
    QTest::newRow("just too large") << "2147483648" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blank only") << "  " << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("exponent") << "1e3" << false << 0;
    QTest::newRow("decimal") << "12.0" << false << 0;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
}

void TestNumberParsing::integers()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    const Expected<int> parsed = parseIntegerText(text);
    QCOMPARE(parsed.ok(), ok);
    if (ok)
        QCOMPARE(*parsed, value);
    else
        QCOMPARE(parsed.error().message,
                 QStringLiteral("'%1' is not a valid integer value").arg(text));
}

QTEST_GUILESS_MAIN(TestNumberParsing)
#include "tst_numberparsing.moc"
