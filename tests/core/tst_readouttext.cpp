#include "core/instruments/ReadoutText.h"

#include <QTest>

#include <limits>

using namespace zel;

// A value as each readout form shows it, the forms taken from the readouts'
// initial texts.
class TestReadoutText : public QObject
{
    Q_OBJECT
private slots:
    void valueToText_data();
    void valueToText();
    void noReadingIsDashesOfTheInitialLength_data();
    void noReadingIsDashesOfTheInitialLength();
};

void TestReadoutText::valueToText_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("vacuum: atmosphere") << "7.60E+02" << 760.0 << "7.60E+02";
    QTest::newRow("vacuum: high vacuum") << "7.60E+02" << 1.2345e-5 << "1.23E-05";
    QTest::newRow("vacuum: rounds up a decade") << "7.60E+01" << 9.996e-3 << "1.00E-02";
    QTest::newRow("vacuum: zero") << "7.60E+02" << 0.0 << "0.00E+00";
    QTest::newRow("vacuum: negative") << "7.60E+02" << -12.5 << "-1.25E+01";
    QTest::newRow("vacuum: huge") << "7.60E+02" << 1.5e120 << "1.50E+120";
    QTest::newRow("vacuum: tiny") << "7.60E+02" << 2.5e-300 << "2.50E-300";

    QTest::newRow("four digits: 853.0") << "0000" << 853.0 << "0853";
    QTest::newRow("four digits: 300.4") << "0000" << 300.4 << "0300";
    QTest::newRow("four digits: 42.0") << "0000" << 42.0 << "0042";
    QTest::newRow("four digits: half rounds away") << "0000" << 99.5 << "0100";
    QTest::newRow("four digits: more digits") << "0000" << 12345.0 << "12345";
    QTest::newRow("four digits: negative") << "0000" << -42.0 << "-0042";
    QTest::newRow("four digits: small negative is zero") << "0000" << -0.4 << "0000";
    QTest::newRow("four digits: huge") << "0000" << 1e15 << "1000000000000000";
    QTest::newRow("four digits: tiny") << "0000" << 1e-200 << "0000";

    QTest::newRow("speed: rounded") << "38000" << 26999.6 << "27000";
    QTest::newRow("speed: no padding") << "38000" << 5.0 << "5";
    QTest::newRow("speed: negative") << "38000" << -120.2 << "-120";

    QTest::newRow("zone: three digits") << "000" << 42.0 << "042";
    QTest::newRow("zone: above 999") << "000" << 1234.4 << "1234";
    QTest::newRow("zone: negative") << "000" << -7.0 << "-007";
}

void TestReadoutText::valueToText()
{
    QFETCH(QString, initial);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(readoutText(readoutFormatFor(initial), value), text);
}

void TestReadoutText::noReadingIsDashesOfTheInitialLength_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("vacuum, NaN") << "7.60E+02" << nan << "--------";
    QTest::newRow("four digits, NaN") << "0000" << nan << "----";
    QTest::newRow("speed, NaN") << "38000" << nan << "-----";
    QTest::newRow("zone, NaN") << "000" << nan << "---";
    QTest::newRow("vacuum, infinite") << "7.60E+02" << inf << "--------";
    QTest::newRow("four digits, minus infinite") << "0000" << -inf << "----";
}

void TestReadoutText::noReadingIsDashesOfTheInitialLength()
{
    QFETCH(QString, initial);
    QFETCH(double, value);
    QFETCH(QString, text);
    const ReadoutFormat format = readoutFormatFor(initial);
    QCOMPARE(readoutText(format, value), text);
    QCOMPARE(noReadingText(format), text);
}

QTEST_GUILESS_MAIN(TestReadoutText)
#include "tst_readouttext.moc"
