/*
 * Checks how the first reply line is cut out of the bytes received so far and turned into a
 * number, and how leftover bytes are counted. A reply is incomplete, an answer, garbled or a
 * stray, and its length says how many bytes it takes up, including line ends ahead of it. An
 * optional pattern decides whether a line belongs to the request at all and which part of it holds
 * the number.
 */
#include "core/instruments/AsciiReply.h"

#include <QRegularExpression>
#include <QTest>

using namespace zel;

// Lets ReplyKind be stored in a QVariant, which the test table uses to pass it from a row to
// QFETCH.
Q_DECLARE_METATYPE(ReplyKind)

// Where a text instrument's reply line begins and ends among the bytes
// received since its request.
class TestAsciiReply : public QObject
{
    Q_OBJECT
private slots:
    void reply_data();
    void reply();
    void strayBytes_data();
    void strayBytes();
};

void TestAsciiReply::reply_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<ReplyKind>("kind");
    QTest::addColumn<int>("length");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("reason");  // empty: the value came
    QTest::addColumn<QString>("pattern"); // the readout's reply pattern; empty: none

    QTest::newRow("nothing yet") << QByteArray() << ReplyKind::Incomplete << 0 << 0.0 << QString()
                                 << QString();
    QTest::newRow("a line without its end")
        << QByteArray("LV 7.6E+02") << ReplyKind::Incomplete << 0 << 0.0 << QString() << QString();
    QTest::newRow("line ends alone")
        << QByteArray("\r\n") << ReplyKind::Incomplete << 0 << 0.0 << QString() << QString();
    QTest::newRow("ended by CR") << QByteArray("7.60E+02\r") << ReplyKind::Answer << 9 << 760.0
                                 << QString() << QString();
    QTest::newRow("ended by LF") << QByteArray("500\n") << ReplyKind::Answer << 4 << 500.0
                                 << QString() << QString();
    // The text has 16 bytes and CR LF adds two, giving 18. Counting the CR alone would leave the
    // LF at the head of the next reply.
    QTest::newRow("CR LF is one end") << QByteArray("LV 7.60E+02 Torr\r\n") << ReplyKind::Answer
                                      << 18 << 760.0 << QString() << QString();
    // Only CR followed by LF is taken as a pair. Here the length is 4 and the CR stays behind, to
    // be skipped as a leftover line end.
    QTest::newRow("LF CR: the line ends at the LF")
        << QByteArray("500\n\r") << ReplyKind::Answer << 4 << 500.0 << QString() << QString();
    // The three line ends ahead, five characters and the closing CR make 9, so the leftovers go
    // away together with the line.
    QTest::newRow("line ends left over ahead of it")
        << QByteArray("\n\r\n-12.5\r") << ReplyKind::Answer << 9 << -12.5 << QString() << QString();
    QTest::newRow("bytes after the line are not its")
        << QByteArray("500\r\n853\r\n") << ReplyKind::Answer << 5 << 500.0 << QString()
        << QString();
    QTest::newRow("a line without a number is garbled")
        << QByteArray("ERR\r") << ReplyKind::Garbled << 4 << 0.0
        << QStringLiteral("no number in the reply") << QString();
    QTest::newRow("noise with a line end is garbled")
        << QByteArray::fromHex("E1 0D") << ReplyKind::Garbled << 2 << 0.0
        << QStringLiteral("no number in the reply") << QString();
    // The text has the form of a number but is beyond the range of a double, so it is refused
    // instead of being passed on as infinity.
    QTest::newRow("a number too large for a value is garbled")
        << QByteArray("1E999\r\n") << ReplyKind::Garbled << 7 << 0.0
        << QStringLiteral("no number in the reply") << QString();
    // The line has to start with LV, and the group catches the next word without spaces, so the
    // unit after it plays no part.
    const QString tagged = QStringLiteral("^LV\\s+(\\S+)");
    QTest::newRow("tagged: the number is the pattern's group")
        << QByteArray("LV 7.60E+02 Torr\r\n") << ReplyKind::Answer << 18 << 760.0 << QString()
        << tagged;
    // A line the pattern does not match is a stray, not a garbled reply, but its length is still
    // given.
    QTest::newRow("tagged: another readout's reply answers another request")
        << QByteArray("HV 1.20E-05 Torr\r\n") << ReplyKind::Stray << 18 << 0.0
        << QStringLiteral("a reply to another request") << tagged;
    QTest::newRow("tagged: the echoed request is no reply")
        << QByteArray("RD LV\r") << ReplyKind::Stray << 6 << 0.0
        << QStringLiteral("a reply to another request") << tagged;
    // The tag matches, so the line does belong to this request. Its group holds ERR, which makes
    // it garbled and not stray.
    QTest::newRow("tagged: the group holds no number")
        << QByteArray("LV ERR\r") << ReplyKind::Garbled << 7 << 0.0
        << QStringLiteral("no number in the reply") << tagged;
    QTest::newRow("an empty line is no line")
        << QByteArray("\r\r") << ReplyKind::Incomplete << 0 << 0.0 << QString() << QString();
}

void TestAsciiReply::reply()
{
    QFETCH(QByteArray, received);
    QFETCH(ReplyKind, kind);
    QFETCH(int, length);
    QFETCH(double, value);
    QFETCH(QString, reason);

    QFETCH(QString, pattern);

    const QRegularExpression expression(pattern);
    // A null pointer stands for no pattern. Passing the empty expression instead would mean
    // something else, as an empty pattern matches any line and has no group.
    const ReplyFrame<double> frame =
        readAsciiReply(received, pattern.isEmpty() ? nullptr : &expression);
    QCOMPARE(frame.kind, kind);
    // Length and value are only fillers in the incomplete rows, so the test stops before comparing
    // them.
    if (kind == ReplyKind::Incomplete)
        return;
    QCOMPARE(frame.length, length);
    if (reason.isEmpty()) {
        // Checked before the result is dereferenced. QVERIFY leaves the function when it fails, so
        // the next line runs only with a value present.
        QVERIFY(frame.result.ok());
        QCOMPARE(*frame.result, value);
    } else {
        QVERIFY(!frame.result.ok());
        QCOMPARE(frame.result.error().reason, reason);
    }
}

void TestAsciiReply::strayBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("stray");

    QTest::newRow("a late line") << QByteArray("500\r\n") << 3;
    QTest::newRow("a line end left over") << QByteArray("\n") << 0;
    // CR and LF are not counted, which leaves 00, FF and 80: three of the five bytes.
    QTest::newRow("binary noise") << QByteArray::fromHex("00 FF 0D 0A 80") << 3;
}

void TestAsciiReply::strayBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, stray);
    QCOMPARE(asciiStrayBytes(bytes), stray);
}

QTEST_GUILESS_MAIN(TestAsciiReply)
#include "tst_asciireply.moc"
