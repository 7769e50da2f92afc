/*
 * Checks three steps between an instrument's reply and a usable reading: finding the number in a
 * line of text, putting registers together into a number, and judging whether a reading is still
 * recent enough. Qt Test runs each test slot once for each row that its _data slot adds, and the
 * slot fetches the columns by name. The parsing and decoding functions return an Expected, which
 * is asked for ok() before its value or its error is read.
 */
#include "core/instruments/InstrumentValues.h"

#include <QTest>

using namespace zel;

// Lets the two enums be the types of test columns. The macro has to stand at global scope, outside
// a namespace.
Q_DECLARE_METATYPE(RegisterType)
Q_DECLARE_METATYPE(WordOrder)

// What the console reads out of an instrument's reply.
class TestInstrumentValues : public QObject
{
    Q_OBJECT
private slots:
    void asciiReply_data();
    void asciiReply();
    void asciiReplyWithoutNumber_data();
    void asciiReplyWithoutNumber();
    void registers_data();
    void registers();
    void registersThatHoldNoNumber_data();
    void registersThatHoldNoNumber();
    void readingGrowsOldAfterThreePolls_data();
    void readingGrowsOldAfterThreePolls();
};

void TestInstrumentValues::asciiReply_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<double>("value");

    QTest::newRow("bare exponent form") << QByteArray("7.6E+02") << 760.0;
    // The letters and the blank before the number are skipped and the unit after it is ignored,
    // while the E inside it belongs to the number: 7.600E-06 is read whole.
    QTest::newRow("after a word, unit after") << QByteArray("LV 7.600E-06 Torr") << 7.6e-6;
    QTest::newRow("negative") << QByteArray("-12.5") << -12.5;
    QTest::newRow("leading zeros") << QByteArray("0042") << 42.0;
    QTest::newRow("plus sign and lower-case exponent") << QByteArray("T=+1.5e-3") << 1.5e-3;
    QTest::newRow("first of several") << QByteArray("SPD 38000 RPM 2") << 38000.0;
    QTest::newRow("point first") << QByteArray("GF .5") << 0.5;
    QTest::newRow("blanks and the line end") << QByteArray("  853.0\r") << 853.0;
    // The first digits win even when they belong to a label, so this line gives 2 and not 310.
    QTest::newRow("digits inside a word count") << QByteArray("TC2: 310") << 2.0;
}

void TestInstrumentValues::asciiReply()
{
    QFETCH(QByteArray, line);
    QFETCH(double, value);
    const Expected<double> read = parseAsciiReply(line);
    // QVERIFY leaves the function when it fails, so the value is taken out after ok() has held.
    QVERIFY(read.ok());
    QCOMPARE(*read, value);
}

void TestInstrumentValues::asciiReplyWithoutNumber_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << QByteArray() << "no number in the reply ''";
    // The message quotes the reply without its carriage return.
    QTest::newRow("an error word") << QByteArray("ERR\r") << "no number in the reply 'ERR'";
    QTest::newRow("signs only") << QByteArray("+-.E") << "no number in the reply '+-.E'";
    // A double ends near 1.8E308, so a number is found here but cannot be held. The message says
    // so, while the reason stays the one used for a reply without a number.
    QTest::newRow("beyond a double")
        << QByteArray("1E999") << "no readable number in the reply '1E999'";
}

void TestInstrumentValues::asciiReplyWithoutNumber()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, message);
    const Expected<double> read = parseAsciiReply(line);
    QVERIFY(!read.ok());
    QCOMPARE(read.error().message, message);
    QCOMPARE(read.error().reason, QStringLiteral("no number in the reply"));
}

void TestInstrumentValues::registers_data()
{
    QTest::addColumn<QVector<quint16>>("words");
    QTest::addColumn<RegisterType>("type");
    QTest::addColumn<WordOrder>("order");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("value");

    using T = RegisterType;
    const WordOrder big = WordOrder::Big;
    const WordOrder little = WordOrder::Little;
    QTest::newRow("int16 positive")
        << QVector<quint16>{853} << T::Int16 << big << 1.0 << 0.0 << 853.0;
    // 0xFFF6 is 65526 unsigned; as a signed 16-bit number it is 65526 - 65536 = -10.
    QTest::newRow("int16 negative")
        << QVector<quint16>{0xFFF6} << T::Int16 << big << 1.0 << 0.0 << -10.0;
    // 0.1 has no exact binary form. QCOMPARE allows doubles a relative difference of about 1 in
    // 10^12, so the product still matches 853.4.
    QTest::newRow("int16 tenths") << QVector<quint16>{8534} << T::Int16 << big << 0.1 << 0.0
                                  << 853.4;
    QTest::newRow("uint16 top") << QVector<quint16>{0xFFFF} << T::UInt16 << big << 1.0 << 0.0
                                << 65535.0;
    // The offset is added as it is: 300 * 1.0 - 273.0 = 27.0.
    QTest::newRow("uint16 with offset")
        << QVector<quint16>{300} << T::UInt16 << big << 1.0 << -273.0 << 27.0;
    QTest::newRow("int32 big") << QVector<quint16>{0x0001, 0x0002} << T::Int32 << big << 1.0 << 0.0
                               << 65538.0;
    // Little puts the low word first: 0x0002 and 0x0001 make 0x00010002, which is 65536 + 2. The
    // bytes inside a word keep their order.
    QTest::newRow("int32 little") << QVector<quint16>{0x0002, 0x0001} << T::Int32 << little << 1.0
                                  << 0.0 << 65538.0;
    QTest::newRow("int32 negative")
        << QVector<quint16>{0xFFFF, 0xFFFE} << T::Int32 << big << 1.0 << 0.0 << -2.0;
    QTest::newRow("uint32 top") << QVector<quint16>{0xFFFF, 0xFFFF} << T::UInt32 << big << 1.0
                                << 0.0 << 4294967295.0;
    // The words make 0x000186A0, which is 100000, and times 0.01 that is 1000.
    QTest::newRow("uint32 little, scaled")
        << QVector<quint16>{0x86A0, 0x0001} << T::UInt32 << little << 0.01 << 0.0 << 1000.0;
    // 0x44553000 is 852.75 as a float.
    QTest::newRow("float32 big") << QVector<quint16>{0x4455, 0x3000} << T::Float32 << big << 1.0
                                 << 0.0 << 852.75;
    QTest::newRow("float32 little")
        << QVector<quint16>{0x3000, 0x4455} << T::Float32 << little << 1.0 << 0.0 << 852.75;
    // 0x3727C5AC is about 1e-5: the float's own precision is kept.
    QTest::newRow("float32 tiny") << QVector<quint16>{0x3727, 0xC5AC} << T::Float32 << big << 1.0
                                  << 0.0 << double(1e-5f);
    // Tells the order of scale and offset: 0xC1200000 is -10, and -10 * 2 + 1 = -19. Adding the
    // offset first would give -18.
    QTest::newRow("float32 negative, scaled and offset")
        << QVector<quint16>{0xC120, 0x0000} << T::Float32 << big << 2.0 << 1.0 << -19.0;
}

void TestInstrumentValues::registers()
{
    QFETCH(QVector<quint16>, words);
    QFETCH(RegisterType, type);
    QFETCH(WordOrder, order);
    QFETCH(double, scale);
    QFETCH(double, offset);
    QFETCH(double, value);

    // The fields not set here keep their defaults; the ones set are those the decoding is tested
    // for.
    ReadoutConfig readout;
    readout.type = type;
    readout.wordOrder = order;
    readout.scale = scale;
    readout.offset = offset;
    const Expected<double> decoded = decodeRegisters(words, readout);
    QVERIFY(decoded.ok());
    QCOMPARE(*decoded, value);
}

void TestInstrumentValues::registersThatHoldNoNumber_data()
{
    QTest::addColumn<QVector<quint16>>("words");
    QTest::addColumn<RegisterType>("type");

    // The exponent bits are all ones in this row and the next, which in a float means NaN or
    // infinity. Such a value must come back as an error, not as a reading.
    QTest::newRow("float32 NaN") << QVector<quint16>{0x7FC0, 0x0000} << RegisterType::Float32;
    QTest::newRow("float32 infinite") << QVector<quint16>{0xFF80, 0x0000} << RegisterType::Float32;
    QTest::newRow("one register for a 32-bit type") << QVector<quint16>{1} << RegisterType::Int32;
    // Too many registers are refused just as too few are: the count has to fit the type exactly.
    QTest::newRow("two registers for a 16-bit type")
        << QVector<quint16>{1, 2} << RegisterType::UInt16;
}

void TestInstrumentValues::registersThatHoldNoNumber()
{
    QFETCH(QVector<quint16>, words);
    QFETCH(RegisterType, type);
    ReadoutConfig readout;
    readout.type = type;
    QVERIFY(!decodeRegisters(words, readout).ok());
}

void TestInstrumentValues::readingGrowsOldAfterThreePolls_data()
{
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<int>("pollMs");
    QTest::addColumn<bool>("current");

    // The cast is needed: a row's value must have exactly the type of its column, and a plain 0 is
    // an int.
    QTest::newRow("fresh") << qint64(0) << 1000 << true;
    // The limit itself still counts as current: 3 * 1000 = 3000 ms passes and 3001 does not. At a
    // poll of 250 ms the limit is 750 ms, so the same 3000 ms is too old.
    QTest::newRow("three polls old") << qint64(3000) << 1000 << true;
    QTest::newRow("just over three polls") << qint64(3001) << 1000 << false;
    QTest::newRow("fast poll, same age") << qint64(3000) << 250 << false;
}

void TestInstrumentValues::readingGrowsOldAfterThreePolls()
{
    QFETCH(qint64, ageMs);
    QFETCH(int, pollMs);
    QFETCH(bool, current);
    QCOMPARE(readingIsCurrent(ageMs, pollMs), current);
}

QTEST_GUILESS_MAIN(TestInstrumentValues)
#include "tst_instrumentvalues.moc"
