/*
 * Values are formatted the way each readout shows them and the way the row logs them, and both
 * texts are compared with a table. readoutFormatFor() derives the format from a readout's initial
 * text, and readoutText() applies it to a value. The two texts part when a value is too wide: the
 * shown one turns into hash signs that fill the width, and the logged one keeps all its digits.
 * Values that are no reading show dashes and log nothing.
 */
#include "core/instruments/ReadoutText.h"

#include <QTest>

#include <limits>

using namespace zel;

// A value as each readout form shows it and as the row keeps it, the forms
// taken from the readouts' initial texts: "7.60E+02" (8 characters), "0000",
// "000" and "38000".
class TestReadoutText : public QObject
{
    Q_OBJECT
private slots:
    void shownAndLogged_data();
    void shownAndLogged();
    void noReading_data();
    void noReading();
};

void TestReadoutText::shownAndLogged_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("logged");

    QTest::newRow("vacuum: atmosphere") << "7.60E+02" << 760.0 << "7.60E+02"
                                        << "7.60E+02";
    // Three significant digits are kept, so 1.2345 becomes 1.23; the exponent has at least two
    // digits.
    QTest::newRow("vacuum: high vacuum") << "7.60E+02" << 1.2345e-5 << "1.23E-05"
                                         << "1.23E-05";
    // 9.996 rounds to 10.00, which has to carry into the exponent: 1.00E-02, not 10.00E-03.
    QTest::newRow("vacuum: rounds up a decade") << "7.60E+01" << 9.996e-3 << "1.00E-02"
                                                << "1.00E-02";
    QTest::newRow("vacuum: exponent 99 fits") << "7.60E+02" << 9.99e99 << "9.99E+99"
                                              << "9.99E+99";
    // Whether the value fits is decided after rounding. 9.996e99 becomes 1.00E+100, nine
    // characters in a width of eight, although the unrounded value has a two-digit exponent.
    QTest::newRow("vacuum: rounds up to exponent 100") << "7.60E+02" << 9.996e99 << "########"
                                                       << "1.00E+100";
    QTest::newRow("vacuum: huge") << "7.60E+02" << 1e100 << "########"
                                  << "1.00E+100";
    // Too small is treated like too large: the three-digit exponent makes nine characters, so the
    // readout shows hashes instead of a value near zero.
    QTest::newRow("vacuum: tiny") << "7.60E+02" << 2.5e-300 << "########"
                                  << "2.50E-300";

    QTest::newRow("four: 853.0") << "0000" << 853.0 << "0853"
                                 << "0853";
    QTest::newRow("four: 300.4") << "0000" << 300.4 << "0300"
                                 << "0300";
    QTest::newRow("four: half rounds away") << "0000" << 99.5 << "0100"
                                            << "0100";
    QTest::newRow("four: exact fit") << "0000" << 9999.0 << "9999"
                                     << "9999";
    // 9999.5 rounds to 10000, five digits in a width of four. Measuring the width before rounding
    // would let it through.
    QTest::newRow("four: half rounds past the width") << "0000" << 9999.5 << "####"
                                                      << "10000";
    QTest::newRow("four: one digit too many") << "0000" << 12345.0 << "####"
                                              << "12345";
    QTest::newRow("four: 123456") << "0000" << 123456.0 << "####"
                                  << "123456";
    // The sign takes one of the four places, and the zeros go between it and the digits.
    QTest::newRow("four: negative, sign in the width") << "0000" << -42.0 << "-042"
                                                       << "-042";
    // This row tells rounding away from zero from rounding to even, which would give -012.
    QTest::newRow("four: negative half rounds away") << "0000" << -12.5 << "-013"
                                                     << "-013";
    QTest::newRow("four: negative exact fit") << "0000" << -999.0 << "-999"
                                              << "-999";
    QTest::newRow("four: negative too long") << "0000" << -1234.0 << "####"
                                             << "-1234";
    QTest::newRow("four: int16 lowest") << "0000" << -32768.0 << "####"
                                        << "-32768";
    // -0.4 rounds to zero, and the zero must not keep the minus sign.
    QTest::newRow("four: small negative is zero") << "0000" << -0.4 << "0000"
                                                  << "0000";
    QTest::newRow("four: tiny") << "0000" << 1e-200 << "0000"
                                << "0000";
    QTest::newRow("four: huge") << "0000" << 1e15 << "####"
                                << "1000000000000000";

    QTest::newRow("speed: rounded") << "38000" << 26999.6 << "27000"
                                    << "27000";
    // The form taken from "38000" does not pad, unlike those from "0000" and "000"; its five
    // characters act as the largest width only.
    QTest::newRow("speed: no padding") << "38000" << 5.0 << "5"
                                       << "5";
    QTest::newRow("speed: negative") << "38000" << -120.2 << "-120"
                                     << "-120";
    QTest::newRow("speed: negative exact fit") << "38000" << -9999.0 << "-9999"
                                               << "-9999";
    // Five digits and the sign need six places, one more than the width, so the lowest int16 does
    // not fit here either.
    QTest::newRow("speed: int16 lowest") << "38000" << -32768.0 << "#####"
                                         << "-32768";
    QTest::newRow("speed: one digit too many") << "38000" << 123456.0 << "#####"
                                               << "123456";

    QTest::newRow("zone: three digits") << "000" << 42.0 << "042"
                                        << "042";
    QTest::newRow("zone: negative") << "000" << -7.0 << "-07"
                                    << "-07";
    // Rounded to -13 the value fills the three places exactly; -100 in the next row needs four.
    QTest::newRow("zone: negative half rounds away") << "000" << -12.5 << "-13"
                                                     << "-13";
    QTest::newRow("zone: negative too long") << "000" << -100.0 << "###"
                                             << "-100";
    QTest::newRow("zone: above 999") << "000" << 1234.4 << "###"
                                     << "1234";
}

void TestReadoutText::shownAndLogged()
{
    QFETCH(QString, initial);
    QFETCH(double, value);
    QFETCH(QString, shown);
    QFETCH(QString, logged);
    const ReadoutText text = readoutText(readoutFormatFor(initial), value);
    QCOMPARE(text.shown, shown);
    QCOMPARE(text.logged, logged);
    // A value too wide to show is still a reading, so this holds for the rows of hashes too.
    QVERIFY(text.isReading());
}

// Each row expects as many dashes as the initial text has characters, so the readout keeps its
// width when there is no value.
void TestReadoutText::noReading_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("vacuum, NaN") << "7.60E+02" << nan << "--------";
    QTest::newRow("four digits, NaN") << "0000" << nan << "----";
    QTest::newRow("speed, NaN") << "38000" << nan << "-----";
    QTest::newRow("zone, NaN") << "000" << nan << "---";
    QTest::newRow("vacuum, infinite") << "7.60E+02" << inf << "--------";
    QTest::newRow("four digits, minus infinite") << "0000" << -inf << "----";
    // Only pressures take the scientific form, and none is zero or below.
    QTest::newRow("vacuum, zero") << "7.60E+02" << 0.0 << "--------";
    // Negative zero equals zero when compared, but its sign bit is set; it has to end up as dashes
    // like plain zero.
    QTest::newRow("vacuum, negative zero") << "7.60E+02" << -0.0 << "--------";
    QTest::newRow("vacuum, negative") << "7.60E+01" << -1e-5 << "--------";
}

void TestReadoutText::noReading()
{
    QFETCH(QString, initial);
    QFETCH(double, value);
    QFETCH(QString, shown);
    const ReadoutFormat format = readoutFormatFor(initial);
    const ReadoutText text = readoutText(format, value);
    QCOMPARE(text.shown, shown);
    // The logged text is empty, so the dashes stay on the readout and do not reach the row.
    QCOMPARE(text.logged, QString());
    QVERIFY(!text.isReading());
    // The dashes asked for without a value must match those that a value without a reading gives.
    QCOMPARE(noReadingText(format), shown);
}

QTEST_GUILESS_MAIN(TestReadoutText)
#include "tst_readouttext.moc"
