/*
 * Readings are packed with packReadings(), unpacked with unpackReadings() and compared with what
 * went in, and hand-made damaged blocks must be refused with an error. The round trips cover
 * readout texts, gaps without a reading, uneven time steps and doubles that no short decimal can
 * hold. For the damage cases, some blocks are spoiled after packing so that inflating fails, while
 * others are framed here around a wrong stream, so that they inflate well and must be caught by
 * the decoder itself.
 */
#include "core/history/PackedReadings.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace zel;

// QTest::addColumn() and QFETCH carry values as QVariant, which needs the type declared to the
// meta-type system. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QVector<zel::TimedValue>)

namespace {

constexpr qint64 kHour = 1'765'000'800'000; // a whole UTC hour in 2025

// A readout's changes as the console logs them: one text a second from
// kHour on; "" is no reading. The values are what the texts say.
QVector<TimedValue> fromTexts(const QStringList& texts, qint64 stepMs = 1000)
{
    QVector<TimedValue> points;
    qint64 t = kHour;
    for (const QString& text : texts) {
        // An empty text becomes a point that has a time but no value, so a gap still takes its
        // step: {"", "0851"} gives no reading at kHour and 851 one second later.
        points.append({t, text.isEmpty() ? std::nullopt : std::optional(text.toDouble())});
        t += stepMs;
    }
    return points;
}

QVector<TimedValue> fromValues(const QVector<double>& values)
{
    QVector<TimedValue> points;
    // The time is advanced while the point is appended, so the first point lies at kHour + 1000,
    // one second later than in fromTexts().
    qint64 t = kHour;
    for (double value : values)
        points.append({t += 1000, value});
    return points;
}

// Writes points as time:value for failure messages. Seventeen significant digits tell two
// different finite doubles apart, so a slip in the last bit is visible in the text.
QString describe(const QVector<TimedValue>& points)
{
    QStringList parts;
    for (const TimedValue& p : points)
        parts << QStringLiteral("%1:%2").arg(p.t).arg(p.value ? QString::number(*p.value, 'g', 17)
                                                              : QStringLiteral("none"));
    return parts.join(QLatin1Char(' '));
}

// A block with the given inflated contents, as the packer frames it.
QByteArray framed(const QByteArray& stream)
{
    // The block is one format byte, 1, followed by qCompress() output. Since the stream is
    // compressed properly, inflating succeeds and the fault is left for the decoder to find.
    return QByteArray(1, '\x01') + qCompress(stream);
}

} // namespace

class TestPackedReadings : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void keepsEveryBit_data();
    void keepsEveryBit();
    void damaged_data();
    void damaged();
};

void TestPackedReadings::roundTrip_data()
{
    QTest::addColumn<QVector<TimedValue>>("points");

    QTest::newRow("nothing") << QVector<TimedValue>{};
    QTest::newRow("one reading") << fromTexts({"0851"});
    QTest::newRow("a thermocouple in soak") << fromTexts({"0850", "0851", "0850", "0849", "0851"});
    QTest::newRow("a ramp past a thousand")
        << fromTexts({"0995", "0998", "1001", "1004", "-012", "0000"});
    QTest::newRow("pressures through the decades")
        << fromTexts({"7.60E+02", "4.71E+01", "1.23E-03", "1.00E-03", "9.99E-07", "1.21E-06",
                      "2.50E-300", "1.00E+100"});
    QTest::newRow("turbo speed") << fromTexts({"38000", "38019", "37981", "00000"});
    QTest::newRow("no reading between readings") << fromTexts({"", "0851", "", "", "0852", ""});
    QTest::newRow("only no reading") << fromTexts({"", ""});
    QTest::newRow("the scale changes back and forth")
        << fromTexts({"1.5", "2", "2.25", "2", "1.5", "0.001", "7"});
    QTest::newRow("a millisecond apart") << fromTexts({"0851", "0852", "0853"}, 1);
    QTest::newRow("a month apart") << fromTexts({"0851", "0852"}, 30LL * 86'400'000);
    // Negative times, and a last step of one millisecond from -1 to 0, across the epoch.
    QTest::newRow("before 1970") << QVector<TimedValue>{{-86'400'000, 20.0}, {-1, 21.0}, {0, 22.0}};
}

void TestPackedReadings::roundTrip()
{
    QFETCH(QVector<TimedValue>, points);
    const Expected<QVector<TimedValue>> back = unpackReadings(packReadings(points));
    // The message may be built even when the check passes, so error() is asked for only after a
    // failure.
    QVERIFY2(back.ok(), qPrintable(back.ok() ? QString() : back.error().message));
    // Compared as text first because a mismatch then prints both lists; the == that follows is the
    // full check.
    QCOMPARE(describe(*back), describe(points));
    QVERIFY(*back == points);
}

// Values no short decimal holds go through whole: a packed store must read
// back exactly what the plain one held.
void TestPackedReadings::keepsEveryBit_data()
{
    QTest::addColumn<double>("value");

    QTest::newRow("a third") << 1.0 / 3;
    QTest::newRow("pi") << M_PI;
    QTest::newRow("negative zero") << -0.0;
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min();
    QTest::newRow("largest double") << std::numeric_limits<double>::max();
    // 2^53 + 1 has no double of its own and rounds to 2^53, so the value tested is 2^55, a whole
    // number beyond the range where doubles hold every integer.
    QTest::newRow("whole past 2^53") << 9007199254740993.0 * 4;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
    // A NaN is unequal to itself as a plain double, so this row can pass only if comparing two
    // TimedValue counts NaNs as alike.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2;
}

void TestPackedReadings::keepsEveryBit()
{
    QFETCH(double, value);
    // Between ordinary decimals, so a slip in the step from the previous one shows.
    const QVector<TimedValue> points = fromValues({850.0, value, 851.0, value, 0.5});
    const Expected<QVector<TimedValue>> back = unpackReadings(packReadings(points));
    QVERIFY(back.ok());
    QVERIFY2(*back == points, qPrintable(describe(*back)));
}

void TestPackedReadings::damaged_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("inflateFails"); // Qt warns then

    const QByteArray good = packReadings(fromTexts({"0850", "0851", "", "7.60E+02"}));
    QByteArray flipped = good;
    // Flips one bit of the middle byte. The length stays the same, so the damage shows only in the
    // contents.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x10);

    QTest::newRow("empty") << QByteArray() << false;
    // Everything after the first byte is still good, so the refusal can come from the format byte
    // alone.
    QTest::newRow("unknown format") << QByteArray(1, '\x02') + good.mid(1) << false;
    QTest::newRow("cut short") << good.left(good.size() - 3) << true;
    QTest::newRow("a byte flipped") << flipped << true;
    QTest::newRow("not deflated") << QByteArray("\x01garbage", 8) << true;
    // count 2; +1 ms no reading; -1 ms no reading
    QTest::newRow("times out of order") << framed(QByteArray("\x02\x02\x00\x01\x00", 5)) << false;
    // Count 2, then a step of +1 ms and a step of 0, both without a reading. Steps are stored
    // zigzag: 0 is 0, 1 is -1, 2 is +1. The explicit lengths are needed because the streams
    // contain zero bytes.
    QTest::newRow("the same time twice") << framed(QByteArray("\x02\x02\x00\x00\x00", 5)) << false;
    QTest::newRow("count past the points")
        << framed(QByteArray("\x03\x02\x00\x02\x00", 5)) << false;
    // The five count bytes decode to 2^32 - 1, with a single point behind them. The decoder has to
    // refuse this without trusting the count.
    QTest::newRow("a huge count") << framed(QByteArray("\xff\xff\xff\xff\x0f\x02\x00", 7)) << false;
    QTest::newRow("unknown value kind") << framed(QByteArray("\x01\x02\x7f", 3)) << false;
    // Count 1, +1 ms, kind 1, then two bytes where a whole double has eight.
    QTest::newRow("raw value cut short") << framed(QByteArray("\x01\x02\x01\x00\x00", 5)) << false;
    // Count 1, +1 ms, kind 2, and the stream ends where the step should follow.
    QTest::newRow("decimal step missing") << framed(QByteArray("\x01\x02\x02", 3)) << false;
    // Eleven bytes in a row have the continuation bit set, while 64 bits at seven per byte need
    // ten bytes at most.
    QTest::newRow("varint never ends")
        << framed(QByteArray("\x01\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x00", 13)) << false;
    // Time steps of 2^63 - 1 twice: past the end of time.
    QTest::newRow("time out of range")
        << framed(QByteArray("\x02\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01\x00"
                             "\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01\x00",
                             23))
        << false;
    // One complete point without a reading, then a byte that belongs to nothing.
    QTest::newRow("trailing bytes") << framed(QByteArray("\x01\x02\x00\x00", 4)) << false;
}

void TestPackedReadings::damaged()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, inflateFails);
    // Has to be announced before the call that causes the warning. Qt Test also fails the row if
    // the warning does not come, so the flag checks that inflating was where the block failed.
    if (inflateFails)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("qUncompress"));
    const Expected<QVector<TimedValue>> back = unpackReadings(block);
    QVERIFY2(!back.ok(), qPrintable(back.ok() ? describe(*back) : QString()));
    QVERIFY(back.error().message.contains(QLatin1String("damaged")));
}

QTEST_GUILESS_MAIN(TestPackedReadings)
#include "tst_packedreadings.moc"
