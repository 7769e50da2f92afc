/*
 * Checks what the port pollers report for good, faulty, late and absent replies, and what the line
 * trace writes to disk. In the polling tests a FakeInstrument usually learns a request and its
 * reply, pollerFor builds a poller on the instrument's path, and reports gather in a Heard list
 * while a QTRY macro runs the event loop. The assertions then go over the gathered reports, so a
 * rule usually has to hold from the first round on, not just at the end. Instrument, clock and
 * list are locals declared before the poller that is given them, so they outlive it and nothing
 * carries over between tests.
 */
#include "instruments/LineTrace.h"
#include "instruments/SerialAccess.h"
#include "support/ManualClock.h"
#include "support/PollerFixture.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <grp.h>
#include <unistd.h>

using namespace zel;
using namespace zel::test;

// QTest::addColumn and QFETCH find a column's type through Qt's meta-type system, so these types
// are declared to it, at global scope and ahead of the first table that uses them.
Q_DECLARE_METATYPE(InstrumentProtocol)
Q_DECLARE_METATYPE(ReadoutConfig)
Q_DECLARE_METATYPE(LineState)
Q_DECLARE_METATYPE(EchoMode)

namespace {

// Two readouts per protocol with replies that tell them apart.
const ReadoutConfig kHolding10 =
    registerReadout(1, RegisterFunction::Holding, 10, RegisterType::UInt16);
const ReadoutConfig kHolding11 =
    registerReadout(1, RegisterFunction::Holding, 11, RegisterType::UInt16);
// A request is unit, function, first register, register count and CRC: 01, 03, 000A, 0001 asks
// unit 1 for one holding register, number 10. The CRC goes out low byte first, unlike the other
// two-byte fields.
const QByteArray kAsk10 = hex("01 03 000A 0001 A408");
const QByteArray kAsk11 = hex("01 03 000B 0001 F5C8");
// A reply is unit, function, byte count, data and CRC. Two data bytes 0352 are 3 * 256 + 82 = 850.
// The register number is not in it, so the frame alone does not say which request it belongs to.
const QByteArray k850 = hex("01 03 02 0352 3949");
const QByteArray k1234 = hex("01 03 02 04D2 3AD9");
const QByteArray kAskLv = QByteArrayLiteral("RD LV\r");
const QByteArray kAskGf = QByteArrayLiteral("RD GF\r");
// The number stands between a tag and a unit, and 7.60E+02 is 760, so a readout of this line has
// to find the number within the text.
const QByteArray kLv760 = QByteArrayLiteral("LV 7.60E+02 Torr\r\n");
const QByteArray kGf500 = QByteArrayLiteral("500\r\n");

} // namespace

// The pollers by themselves, each against an instrument the test plays on a
// pseudo-terminal, replying with frames written out here: good ones, late
// ones, faulty ones and ones with bytes after them.
class TestPortPollers : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test
    // itself: it fills the table for the slot of the same name, which then runs once for each row.
    void goodReplyIsTaken_data();
    void goodReplyIsTaken();
    void faultHasItsOwnReason_data();
    void faultHasItsOwnReason();
    void lateReplyIsNeverAnotherReadoutsValue_data();
    void lateReplyIsNeverAnotherReadoutsValue();
    void lineAnswersOneReadoutButNotAnother_data();
    void lineAnswersOneReadoutButNotAnother();
    void deviceGoneIsToldWithoutTheSystemsText();
    void missingDeviceIsClosed();
    void dialoutHintOnlyForDialoutTerminals_data();
    void dialoutHintOnlyForDialoutTerminals();
    void traceShowsEveryExchange();
    void traceStaysWithinItsLimit();
    void traceThatCannotBeWrittenStopsNothing();
};

// What the instrument sends is in "reply" and what the poller must keep of it in "taken". The two
// differ only where an echo of the request comes first.
void TestPortPollers::goodReplyIsTaken_data()
{
    QTest::addColumn<InstrumentProtocol>("protocol");
    QTest::addColumn<ReadoutConfig>("readout");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("taken");
    QTest::addColumn<int>("stray"); // bytes after the reply, thrown away
    QTest::addColumn<double>("value");

    QTest::newRow("modbus holding register")
        << InstrumentProtocol::ModbusRtu << kHolding10 << kAsk10 << k850 << k850 << 0 << 850.0;

    // FF38 read as a signed 16-bit number is -200, and times the scale 0.1 that gives -20.0. Read
    // as unsigned it would be 65336, so the row fails if either the sign or the scale is lost.
    ReadoutConfig scaled = registerReadout(7, RegisterFunction::Input, 0x100, RegisterType::Int16);
    scaled.scale = 0.1;
    QTest::newRow("modbus input register of unit 7, signed and scaled")
        << InstrumentProtocol::ModbusRtu << scaled << hex("07 04 0100 0001 3050")
        << hex("07 04 02 FF38 7112") << hex("07 04 02 FF38 7112") << 0 << -20.0;

    // 760.0 as a 32-bit float is 443E0000. The reply carries the words as 0000 443E, so they have
    // to be swapped before they are joined; the bytes within each word keep their order.
    ReadoutConfig lowFirst =
        registerReadout(1, RegisterFunction::Holding, 0x20, RegisterType::Float32);
    lowFirst.wordOrder = WordOrder::Little;
    QTest::newRow("modbus float over two registers, low word first")
        << InstrumentProtocol::ModbusRtu << lowFirst << hex("01 03 0020 0002 C5C1")
        << hex("01 03 04 0000 443E 48E3") << hex("01 03 04 0000 443E 48E3") << 0 << 760.0;

    // The instrument sends 8 bytes of echo and 7 of reply in one go. Only the 7 may show up as the
    // last reply, and the echo must be counted as an echo, not as discarded bytes.
    QTest::newRow("modbus reply behind an echo of the request")
        << InstrumentProtocol::ModbusRtu << kHolding10 << kAsk10 << kAsk10 + k850 << k850 << 0
        << 850.0;

    QTest::newRow("ascii number inside the line")
        << InstrumentProtocol::Ascii << textReadout(kAskLv) << kAskLv << kLv760 << kLv760 << 0
        << 760.0;

    QTest::newRow("ascii line behind an echo of the request")
        << InstrumentProtocol::Ascii << textReadout(kAskGf) << kAskGf << kAskGf + kGf500 << kGf500
        << 0 << 500.0;

    // The pattern's first group catches the text after the tag, here 7.60E+02, and that alone is
    // turned into the value. The last reply still holds the whole line.
    ReadoutConfig tagged = textReadout(kAskLv);
    tagged.reply = QStringLiteral("^LV\\s+(\\S+)");
    QTest::newRow("ascii tagged reply, the number its pattern's group")
        << InstrumentProtocol::Ascii << tagged << kAskLv << QByteArray("LV 7.60E+02 Torr\r\n")
        << QByteArray("LV 7.60E+02 Torr\r\n") << 0 << 760.0;
}

// Lets the poller run for at least three rounds with one readout and checks each report against
// its place in the list: the counts are running totals, so report i must show i + 1 rounds,
// requests and answers.
void TestPortPollers::goodReplyIsTaken()
{
    QFETCH(InstrumentProtocol, protocol);
    QFETCH(ReadoutConfig, readout);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, taken);
    QFETCH(int, stray);
    QFETCH(double, value);

    FakeInstrument fake(protocol);
    QVERIFY(!fake.path().isEmpty());
    fake.answer(request, reply);
    test::ManualClock clock;
    Heard heard;
    const std::unique_ptr<PortPoller> poller =
        pollerFor(lineOn(fake.path(), protocol, Timing{}), {{kFirst, readout}}, clock, heard);
    poller->start();

    QTRY_VERIFY_WITH_TIMEOUT(heard.reports.size() >= 3, kWaitMs);
    for (qsizetype i = 0; i < heard.reports.size(); ++i) {
        const LineReport& report = heard.reports[i];
        QCOMPARE(report.port, QString::fromLatin1(kLine));
        QCOMPARE(report.state, LineState::Answering);
        QCOMPARE(report.reason, QString());
        // One report a round, each with the whole line's totals.
        QCOMPARE(report.counts.rounds, i + 1);
        QCOMPARE(report.counts.requests, i + 1);
        QCOMPARE(report.counts.answers, i + 1);
        QCOMPARE(report.counts.missed, 0);
        QCOMPARE(report.counts.outOfStep, 0);
        // An echo is expected just where the scripted reply begins with the request itself. The
        // third report of such a row must show 3 echoes, that of another row 0.
        QCOMPARE(report.counts.echoes, reply.startsWith(request) ? i + 1 : 0);
        QCOMPARE(report.counts.discardedBytes, stray * i);
        QCOMPARE(report.updates.size(), 1);
        QCOMPARE(report.updates[0].index, kFirst);
        QVERIFY(report.updates[0].current);
        // For doubles QCOMPARE allows a tiny relative difference, which matters for the scaled row
        // since 0.1 has no exact binary form.
        QCOMPARE(report.updates[0].value, value);
        QCOMPARE(report.updates[0].problem, QString());
        QCOMPARE(report.lastError, QString());
        // Compared as spaced hex so that a failure prints the frames readably, control bytes
        // included.
        QCOMPARE(report.lastRequest.toHex(' '), request.toHex(' '));
        QCOMPARE(report.lastReply.toHex(' '), taken.toHex(' '));
    }
    // The instrument's own record of what reached it, checked apart from what the poller says it
    // sent.
    for (const QByteArray& sent : fake.requests())
        QCOMPARE(sent.toHex(' '), request.toHex(' '));
}

// "state" is about the line and "reason" about the readout. They are separate because an
// instrument can answer and still leave a readout without a usable value.
void TestPortPollers::faultHasItsOwnReason_data()
{
    QTest::addColumn<InstrumentProtocol>("protocol");
    QTest::addColumn<ReadoutConfig>("readout");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply"); // empty: none
    QTest::addColumn<LineState>("state");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("stray");     // bytes thrown away for each request
    QTest::addColumn<QString>("tally"); // the count every request ends in
    QTest::addColumn<EchoMode>("echo");

    const auto modbus = InstrumentProtocol::ModbusRtu;
    const auto ascii = InstrumentProtocol::Ascii;
    const auto answering = LineState::Answering;
    const auto notAnswering = LineState::NotAnswering;

    // Frames that do not answer the request: the line does not answer.
    QTest::newRow("modbus wrong CRC")
        << modbus << kHolding10 << kAsk10 << hex("01 03 02 0352 3948") << notAnswering
        << QStringLiteral("wrong CRC") << 7 << QStringLiteral("missed") << EchoMode::Auto;
    QTest::newRow("modbus reply from another unit")
        << modbus << kHolding10 << kAsk10 << hex("02 03 02 0352 7D49") << notAnswering
        << QStringLiteral("reply from unit 2") << 7 << QStringLiteral("missed") << EchoMode::Auto;
    QTest::newRow("modbus reply of another function")
        << modbus << kHolding10 << kAsk10 << hex("01 04 02 0352 383D") << notAnswering
        << QStringLiteral("wrong function") << 7 << QStringLiteral("missed") << EchoMode::Auto;
    // One register was asked for, which makes 2 data bytes, but the frame announces 4. All of it
    // is thrown away: 3 bytes of head, 4 of data and 2 of CRC make 9.
    QTest::newRow("modbus two registers for one")
        << modbus << kHolding10 << kAsk10 << hex("01 03 04 0352 0000 5BA6") << notAnswering
        << QStringLiteral("wrong byte count") << 9 << QStringLiteral("missed") << EchoMode::Auto;
    QTest::newRow("modbus no reply")
        << modbus << kHolding10 << kAsk10 << QByteArray() << notAnswering
        << QStringLiteral("timeout") << 0 << QStringLiteral("missed") << EchoMode::Auto;
    QTest::newRow("ascii no reply")
        << ascii << textReadout(kAskLv) << kAskLv << QByteArray() << notAnswering
        << QStringLiteral("timeout") << 0 << QStringLiteral("missed") << EchoMode::Auto;

    // Replies with more right behind them: the line is out of step, though
    // the instrument answers.
    QTest::newRow("modbus reply with stray bytes after it")
        << modbus << kHolding10 << kAsk10 << k850 + hex("FF 00 07") << answering
        << QStringLiteral("out of step") << 10 << QStringLiteral("outOfStep") << EchoMode::Auto;
    QTest::newRow("ascii line with another line after it")
        << ascii << textReadout(kAskGf) << kAskGf << QByteArray("500\r\n853\r\n") << answering
        << QStringLiteral("out of step") << 6 << QStringLiteral("outOfStep") << EchoMode::Auto;
    // The first copy alone would fit the request, yet neither is used: both go, 7 + 7 = 14 bytes,
    // and the readout gets no value.
    QTest::newRow("modbus reply sent twice at once")
        << modbus << kHolding10 << kAsk10 << k850 + k850 << answering
        << QStringLiteral("out of step") << 14 << QStringLiteral("outOfStep") << EchoMode::Auto;
    // With EchoMode::Yes a reply that comes without the request in front of it is refused, even
    // though the same frame is a good answer under EchoMode::Auto.
    QTest::newRow("modbus echo expected and missing")
        << modbus << kHolding10 << kAsk10 << k850 << notAnswering << QStringLiteral("no echo") << 7
        << QStringLiteral("missed") << EchoMode::Yes;
    // With EchoMode::No the first bytes to arrive are read as the reply. They are the request's,
    // whose layout is not that of a reply, so the check fails and echo and true reply are both
    // thrown away: 8 + 7 = 15 bytes.
    QTest::newRow("modbus echo taken for a reply on a line said to have none")
        << modbus << kHolding10 << kAsk10 << kAsk10 + k850 << notAnswering
        << QStringLiteral("wrong CRC") << 15 << QStringLiteral("missed") << EchoMode::No;

    // Replies that answer, without a value: the line answers.
    QTest::newRow("modbus exception, illegal data address")
        << modbus << kHolding10 << kAsk10 << hex("01 83 02 C0F1") << answering
        << QStringLiteral("Modbus exception 0x02") << 0 << QStringLiteral("exceptions")
        << EchoMode::Auto;
    QTest::newRow("ascii line without a number")
        << ascii << textReadout(kAskLv) << kAskLv << QByteArray("ERR\r") << answering
        << QStringLiteral("no number in the reply") << 0 << QStringLiteral("missed")
        << EchoMode::Auto;
    // For a pressure, zero is out of range just as a negative value is. The frame itself is sound,
    // so the request counts among the answers and no bytes are thrown away; only the value is
    // refused.
    QTest::newRow("modbus pressure of zero")
        << modbus << pressure(kHolding10) << kAsk10 << hex("01 03 02 0000 B844") << answering
        << QStringLiteral("value out of range") << 0 << QStringLiteral("answers") << EchoMode::Auto;
    // B727C5AC is a float of about -1.0E-05. No word order is set here, so the high word comes
    // first, the opposite of the low-word-first row among the good replies.
    QTest::newRow("modbus float pressure below zero")
        << modbus
        << pressure(registerReadout(1, RegisterFunction::Holding, 0x20, RegisterType::Float32))
        << hex("01 03 0020 0002 C5C1") << hex("01 03 04 B727 C5AC 3EA1") << answering
        << QStringLiteral("value out of range") << 0 << QStringLiteral("answers") << EchoMode::Auto;
    QTest::newRow("ascii pressure below zero")
        << ascii << pressure(textReadout(kAskLv)) << kAskLv << QByteArray("LV -1.00E-05\r")
        << answering << QStringLiteral("value out of range") << 0 << QStringLiteral("answers")
        << EchoMode::Auto;
    QTest::newRow("ascii pressure of zero")
        << ascii << pressure(textReadout(kAskLv)) << kAskLv << QByteArray("0.0E+00\r") << answering
        << QStringLiteral("value out of range") << 0 << QStringLiteral("answers") << EchoMode::Auto;
}

// Polls one readout that can never become current and checks that the line state, the readout's
// problem, the counts and the last error all tell the same story in each report.
void TestPortPollers::faultHasItsOwnReason()
{
    QFETCH(InstrumentProtocol, protocol);
    QFETCH(ReadoutConfig, readout);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(LineState, state);
    QFETCH(QString, reason);
    QFETCH(int, stray);
    QFETCH(QString, tally);
    QFETCH(EchoMode, echo);

    FakeInstrument fake(protocol);
    QVERIFY(!fake.path().isEmpty());
    // An empty reply means the instrument is taught nothing and stays silent, so the poller has to
    // run into its timeout.
    if (!reply.isEmpty())
        fake.answer(request, reply);
    test::ManualClock clock;
    Heard heard;
    // The second number is the reply timeout in milliseconds. The rows without a reply wait it out
    // for each request, so their two reports take at least two seconds, which kWaitMs has to
    // cover.
    Timing timing{100, 1000, 300};
    timing.echo = echo;
    const std::unique_ptr<PortPoller> poller =
        pollerFor(lineOn(fake.path(), protocol, timing), {{kFirst, readout}}, clock, heard);
    poller->start();

    QTRY_VERIFY_WITH_TIMEOUT(heard.reports.size() >= 2, kWaitMs);
    for (const LineReport& report : std::as_const(heard.reports)) {
        QCOMPARE(report.state, state);
        // A line that answers gives no reason of its own; the fault is then found only in the
        // readout's problem, checked below.
        QCOMPARE(report.reason, state == LineState::Answering ? QString() : reason);
        QCOMPARE(report.updates.size(), 1);
        QVERIFY(!report.updates[0].current);
        QCOMPARE(report.updates[0].problem, reason);
        const LineCounts& counts = report.counts;
        // Turns the row's tally name into its count. A misspelt name gives 0 from value() and
        // fails, as at least one request was sent.
        const QHash<QString, qint64> tallies = {{"answers", counts.answers},
                                                {"exceptions", counts.exceptions},
                                                {"missed", counts.missed},
                                                {"outOfStep", counts.outOfStep}};
        QCOMPARE(tallies.value(tally), counts.requests);
        // Each request ends in exactly one count. Together with the check above this means the
        // other three are zero.
        QCOMPARE(counts.answers + counts.exceptions + counts.missed + counts.outOfStep,
                 counts.requests);
        QCOMPARE(counts.discardedBytes, stray * counts.requests);
        QVERIFY(!report.lastError.isEmpty());
        // The test never moves the clock, so the time noted with the error must equal its present
        // time exactly.
        QCOMPARE(report.lastErrorAt, clock.now());
        QCOMPARE(report.lastRequest.toHex(' '), request.toHex(' '));
        // The bytes as they came are kept for diagnosis even when the reply was refused and
        // counted as discarded.
        QCOMPARE(report.lastReply.toHex(' '), reply.toHex(' '));
    }
}

void TestPortPollers::lateReplyIsNeverAnotherReadoutsValue_data()
{
    QTest::addColumn<InstrumentProtocol>("protocol");
    QTest::addColumn<ReadoutConfig>("first");
    QTest::addColumn<QByteArray>("firstRequest");
    QTest::addColumn<QByteArray>("firstReply");
    QTest::addColumn<ReadoutConfig>("second");
    QTest::addColumn<QByteArray>("secondRequest");
    QTest::addColumn<QByteArray>("secondReply");
    QTest::addColumn<double>("secondValue");
    QTest::addColumn<bool>("secondLate");

    // Runs both protocols twice, once with only the first readout's reply late and once with both
    // late, which makes four rows.
    for (const bool secondLate : {false, true}) {
        const char* const which = secondLate ? "every reply late" : "first reply late";
        QTest::addRow("ascii, %s", which)
            << InstrumentProtocol::Ascii << textReadout(kAskLv) << kAskLv << kLv760
            << textReadout(kAskGf) << kAskGf << kGf500 << 500.0 << secondLate;
        // Same unit, function and count: only the request sent tells the replies apart.
        QTest::addRow("modbus, %s", which)
            << InstrumentProtocol::ModbusRtu << kHolding10 << kAsk10 << k850 << kHolding11 << kAsk11
            << k1234 << 1234.0 << secondLate;
    }
}

// Plays an instrument whose reply to one request arrives when the poller has already given up on
// it. The reply must be dropped, and must never turn up as the value of the readout polled next.
void TestPortPollers::lateReplyIsNeverAnotherReadoutsValue()
{
    QFETCH(InstrumentProtocol, protocol);
    QFETCH(ReadoutConfig, first);
    QFETCH(QByteArray, firstRequest);
    QFETCH(QByteArray, firstReply);
    QFETCH(ReadoutConfig, second);
    QFETCH(QByteArray, secondRequest);
    QFETCH(QByteArray, secondReply);
    QFETCH(double, secondValue);
    QFETCH(bool, secondLate);

    // A late reply comes after the timeout and before the other readout's
    // reply, which comes in time: a poller that sends the next request at
    // the timeout takes the one for the other. Each wait has room to spare
    // on a loaded machine: the late reply comes long before the line would
    // have been quiet for the settle time.
    constexpr Timing timing{100, 500, 1000};
    // Counted from the first request: the timeout is at 500 ms and the late reply at 700. A poller
    // that sent the second request at 500 would get its true reply at 750, after the late one, and
    // so take the wrong value. Keep lateMs above the timeout and below the timeout plus inTimeMs,
    // or the test no longer provokes the mix-up.
    constexpr int lateMs = 700;
    constexpr int inTimeMs = 250;
    FakeInstrument fake(protocol);
    QVERIFY(!fake.path().isEmpty());
    fake.answer(firstRequest, firstReply, lateMs);
    fake.answer(secondRequest, secondReply, secondLate ? lateMs : inTimeMs);
    test::ManualClock clock;
    Heard heard;
    const std::unique_ptr<PortPoller> poller = pollerFor(
        lineOn(fake.path(), protocol, timing), {{kFirst, first}, {kSecond, second}}, clock, heard);
    poller->start();

    // The two cases need different signs of progress. If both replies are late no readout ever
    // becomes current, so the wait is for reports and discarded bytes; otherwise it is for the
    // second readout's values.
    if (secondLate)
        QTRY_VERIFY_WITH_TIMEOUT(
            heard.reports.size() >= 2 && heard.last().counts.discardedBytes > 0, kWaitMs);
    else
        QTRY_VERIFY_WITH_TIMEOUT(heard.currentCount(kSecond) >= 2, kWaitMs);

    for (const LineReport& report : std::as_const(heard.reports)) {
        const ReadoutUpdate* late = updateOf(report, kFirst);
        const ReadoutUpdate* other = updateOf(report, kSecond);
        // updateOf gives a pointer, so both have to be checked before anything is read through
        // them.
        QVERIFY(late && other);
        QVERIFY(!late->current);
        QCOMPARE(late->problem, QStringLiteral("timeout"));
        // The second readout need not be current in each report, but whenever it is, the value
        // must be its own. The wait above makes sure that this was put to the test.
        if (other->current)
            QCOMPARE(other->value, secondValue);
        if (secondLate)
            QVERIFY(!other->current);
    }
    // What came late was thrown away and counted.
    const LineCounts& counts = heard.last().counts;
    QVERIFY(counts.discardedBytes > 0);
    // The first readout misses once a round. The second may add misses of its own, hence "at
    // least" and not "equal".
    QVERIFY(counts.missed >= counts.rounds);
    if (secondLate)
        QCOMPARE(counts.answers, 0);
}

// In each row both readouts belong to the same instrument and protocol, but it is taught only one
// of the two requests.
void TestPortPollers::lineAnswersOneReadoutButNotAnother_data()
{
    QTest::addColumn<InstrumentProtocol>("protocol");
    QTest::addColumn<ReadoutConfig>("answered");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<double>("value");
    QTest::addColumn<ReadoutConfig>("unanswered");

    QTest::newRow("ascii") << InstrumentProtocol::Ascii << textReadout(kAskGf) << kAskGf << kGf500
                           << 500.0 << textReadout(kAskLv);
    QTest::newRow("modbus") << InstrumentProtocol::ModbusRtu << kHolding11 << kAsk11 << k1234
                            << 1234.0 << kHolding10;
}

// One silent readout must not make the whole line count as not answering: the line stays Answering
// with no reason, and the timeout is told only on the readout it concerns.
void TestPortPollers::lineAnswersOneReadoutButNotAnother()
{
    QFETCH(InstrumentProtocol, protocol);
    QFETCH(ReadoutConfig, answered);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(double, value);
    QFETCH(ReadoutConfig, unanswered);

    FakeInstrument fake(protocol);
    QVERIFY(!fake.path().isEmpty());
    fake.answer(request, reply);
    test::ManualClock clock;
    Heard heard;
    // Polls far apart, so the answered readout stays current across the
    // other's timeout and settle time however slow the machine.
    const std::unique_ptr<PortPoller> poller =
        pollerFor(lineOn(fake.path(), protocol, {1000, 1500, 200}),
                  {{kFirst, answered}, {kSecond, unanswered}}, clock, heard);
    poller->start();

    QTRY_VERIFY_WITH_TIMEOUT(heard.reports.size() >= 2, kWaitMs);
    for (const LineReport& report : std::as_const(heard.reports)) {
        QCOMPARE(report.state, LineState::Answering);
        QCOMPARE(report.reason, QString());
        const ReadoutUpdate* good = updateOf(report, kFirst);
        const ReadoutUpdate* bad = updateOf(report, kSecond);
        QVERIFY(good && bad);
        QVERIFY(good->current);
        QCOMPARE(good->value, value);
        QCOMPARE(good->problem, QString());
        QVERIFY(!bad->current);
        QCOMPARE(bad->problem, QStringLiteral("timeout"));
        // Each round adds one answer and one miss, so after two rounds both counts are 2. A
        // readout polled twice in a round, or skipped after a timeout, would break this.
        QCOMPARE(report.counts.answers, report.counts.rounds);
        QCOMPARE(report.counts.missed, report.counts.rounds);
    }
}

// Hangs up the pseudo-terminal while a poller is using it. Line, readout and last error must all
// give the fixed words "device gone" in place of an error text from the system.
void TestPortPollers::deviceGoneIsToldWithoutTheSystemsText()
{
    FakeInstrument fake(InstrumentProtocol::Ascii);
    QVERIFY(!fake.path().isEmpty());
    fake.answer(kAskGf, kGf500);
    test::ManualClock clock;
    Heard heard;
    const std::unique_ptr<PortPoller> poller =
        pollerFor(lineOn(fake.path(), InstrumentProtocol::Ascii, Timing{}),
                  {{kFirst, textReadout(kAskGf)}}, clock, heard);
    poller->start();
    // Waits for a value first, so that the hang-up meets a port that is open and working and not
    // one still being opened.
    QTRY_VERIFY_WITH_TIMEOUT(heard.currentCount(kFirst) >= 1, kWaitMs);

    fake.hangUp();
    // Looks for the earliest Closed report, since answering ones come before it. The search is
    // made anew at each call because the list grows while the event loop runs, which can leave an
    // older iterator invalid.
    const auto closed = [&heard] {
        return std::find_if(heard.reports.begin(), heard.reports.end(),
                            [](const LineReport& r) { return r.state == LineState::Closed; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(closed() != heard.reports.end(), kWaitMs);
    const LineReport& report = *closed();
    QCOMPARE(report.reason, QStringLiteral("device gone"));
    QCOMPARE(report.updates.size(), 1);
    QCOMPARE(report.updates[0].problem, QStringLiteral("device gone"));
    QCOMPARE(report.lastError, QStringLiteral("device gone"));
}

// Points a poller at a path that does not exist. A second report shows that it goes on after the
// first failure to open, and both readouts must carry the line's reason.
void TestPortPollers::missingDeviceIsClosed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    test::ManualClock clock;
    Heard heard;
    const std::unique_ptr<PortPoller> poller = pollerFor(
        lineOn(dir.filePath(QStringLiteral("ttyGone")), InstrumentProtocol::ModbusRtu, Timing{}),
        {{kFirst, kHolding10}, {kSecond, kHolding11}}, clock, heard);
    poller->start();

    QTRY_VERIFY_WITH_TIMEOUT(heard.reports.size() >= 2, kWaitMs);
    for (const LineReport& report : std::as_const(heard.reports)) {
        QCOMPARE(report.state, LineState::Closed);
        // The prefix "cannot open: " is 13 characters long, so a longer reason means that the
        // cause follows it. Nothing was refused for lack of permission here, so the dialout group
        // must not be mentioned.
        QVERIFY2(report.reason.startsWith(QLatin1String("cannot open: ")) &&
                     report.reason.size() > 13 && !report.reason.contains(QLatin1String("dialout")),
                 qPrintable(report.reason));
        for (const ReadoutUpdate& update : report.updates) {
            QVERIFY(!update.current);
            QCOMPARE(update.problem, report.reason);
        }
        // Requests that could not be sent are no requests.
        QCOMPARE(report.counts.requests, 0);
        QCOMPARE(report.counts.missed, 0);
        QCOMPARE(report.lastError, report.reason);
        QCOMPARE(report.lastErrorAt, clock.now());
    }
}

// The hint needs both conditions, a terminal and the dialout group. The rows drop one or both of
// them in turn.
void TestPortPollers::dialoutHintOnlyForDialoutTerminals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("toDialout");
    QTest::addColumn<bool>("hint");

    QTest::newRow("terminal of the tty group") << QStringLiteral("terminal") << false << false;
    QTest::newRow("terminal of the dialout group") << QStringLiteral("terminal") << true << true;
    QTest::newRow("plain file of the dialout group") << QStringLiteral("file") << true << false;
    QTest::newRow("no such device") << QStringLiteral("missing") << false << false;
}

// Calls isDialoutTerminal and cannotOpenReason directly, without a poller, since a real refusal
// depends on the rights of whoever runs the tests.
void TestPortPollers::dialoutHintOnlyForDialoutTerminals()
{
    QFETCH(QString, kind);
    QFETCH(bool, toDialout);
    QFETCH(bool, hint);

    FakeInstrument fake(InstrumentProtocol::Ascii);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("ttyGone"));
    if (kind == QLatin1String("terminal")) {
        path = fake.path();
    } else if (kind == QLatin1String("file")) {
        // A name like a serial port's and the right group are not enough: a plain file is no
        // terminal. For the "missing" kind neither branch runs and the path stays one that does
        // not exist.
        path = dir.filePath(QStringLiteral("ttyS9"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (toDialout) {
        const group* dialout = ::getgrnam("dialout");
        if (!dialout)
            QSKIP("this system has no dialout group");
        // An owner of -1 leaves the owner as it is and changes the group alone. Where the change
        // is not allowed the row is skipped, not failed, so a run without the needed rights does
        // not cover the dialout rows.
        if (::chown(QFile::encodeName(path).constData(), uid_t(-1), dialout->gr_gid) != 0)
            QSKIP("giving a device to another group needs root");
    }

    QCOMPARE(isDialoutTerminal(path), hint);
    const QString refused = QStringLiteral("cannot open: Permission denied");
    const QString withHint = refused + QStringLiteral("; the user must be in the dialout group");
    // The last argument says whether the refusal was about permission. It is false in the second
    // call, so even the dialout terminal's row must come out there without the hint.
    QCOMPARE(cannotOpenReason(path, QStringLiteral("Permission denied"), true),
             hint ? withHint : refused);
    // Only a refusal for permission has the hint.
    QCOMPARE(cannotOpenReason(path, QStringLiteral("Device or resource busy"), false),
             QStringLiteral("cannot open: Device or resource busy"));
}

// Runs one answered and one late readout with the trace switched on and looks for the whole course
// in the file: sent, got, sent, missed, thrown away.
void TestPortPollers::traceShowsEveryExchange()
{
    FakeInstrument fake(InstrumentProtocol::Ascii);
    QVERIFY(!fake.path().isEmpty());
    fake.answer(kAskGf, kGf500);
    // 700 ms is past this line's timeout of 300 ms but within the 1000 ms it then waits for quiet,
    // so the reply is first noted as missed and later as thrown away.
    fake.answer(kAskLv, kLv760, 700);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The clock stands still during the test, so all entries bear this one time and can be
    // compared as whole lines.
    test::ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(8, 30, 1, 250)));
    Heard heard;
    PortConfig port = lineOn(fake.path(), InstrumentProtocol::Ascii, {100, 300, 1000});
    port.trace = true;
    const std::unique_ptr<PortPoller> poller =
        pollerFor(port, {{kFirst, textReadout(kAskGf)}, {kSecond, textReadout(kAskLv)}}, clock,
                  heard, dir.path());
    poller->start();

    const QString trace = dir.filePath(QStringLiteral("Cp1_tc.trace"));
    // Bytes are written in hex and again as text, where control characters become dots: 0D 0A
    // shows as two dots.
    const QByteArrayList expected = {
        "2026-12-16 08:30:01.250 sent 6 bytes: 52 44 20 47 46 0D |RD GF.|\n",
        "2026-12-16 08:30:01.250 got 5 bytes: 35 30 30 0D 0A |500..|\n",
        "2026-12-16 08:30:01.250 sent 6 bytes: 52 44 20 4C 56 0D |RD LV.|\n",
        "2026-12-16 08:30:01.250 missed: no reply within 300 ms\n",
        "2026-12-16 08:30:01.250 thrown away 18 bytes: 4C 56 20 37 2E 36 30 45 2B 30 32 20 54 6F "
        "72 72 0D 0A |LV 7.60E+02 Torr..|\n",
    };
    // The last expected entry is written only when the late reply arrives, so once it is there the
    // ones before it are too.
    QTRY_VERIFY_WITH_TIMEOUT(fileText(trace).contains(expected.last()), kWaitMs);
    const QByteArray text = fileText(trace);
    qsizetype from = 0;
    for (const QByteArray& entry : expected) {
        // Each search starts where the last match ended, which checks the order as well. Other
        // entries may stand in between.
        const qsizetype at = text.indexOf(entry, from);
        QVERIFY2(at >= 0, entry.constData());
        from = at + entry.size();
    }
}

// Writes far more than fits and checks that the trace keeps two files at most, the current one and
// one with ".1" added, each within the limit.
void TestPortPollers::traceStaysWithinItsLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Cp1_tc.trace"));
    test::ManualClock clock;
    constexpr qint64 limit = 2000;
    LineTrace trace(path, clock, limit);
    // An entry with its time stamp takes about 34 bytes, so 200 of them come to nearly 6900. That
    // is more than two files of 2000 can hold, so the oldest entries have to go.
    for (int i = 0; i < 200; ++i)
        trace.note("entry", QString::number(i));

    // The trace object is still alive here, so its entries have to be readable in the file without
    // it being closed first.
    const QByteArrayList newer = fileText(path).split('\n');
    const QByteArrayList older = fileText(path + QStringLiteral(".1")).split('\n');
    QVERIFY(QFileInfo(path).size() <= limit);
    QVERIFY(QFileInfo(path + QStringLiteral(".1")).size() <= limit);
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".2")));
    // The newest entries, nothing lost between the two files.
    QVERIFY(newer.size() > 2 && older.size() > 2);
    // The text ends in a newline, so split leaves an empty last piece and the last entry is the
    // one before it. The size check above keeps this index valid.
    QVERIFY(newer[newer.size() - 2].endsWith("entry: 199"));
    // The number is the last word of an entry. If the older file ends with entry n, the newer one
    // must begin with n + 1, or an entry was lost or doubled at the change of files.
    const int lastOlder = older[older.size() - 2].split(' ').last().toInt();
    const int firstNewer = newer[0].split(' ').last().toInt();
    QCOMPARE(firstNewer, lastOlder + 1);
}

// Turns the trace on with a folder that cannot hold one. Polling has to go on and deliver values
// as if there were no trace.
void TestPortPollers::traceThatCannotBeWrittenStopsNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A file where the trace's folder should be.
    const QString notAFolder = dir.filePath(QStringLiteral("temp"));
    // Opening for writing creates the empty file. No file can be made beneath a plain file,
    // whoever runs the test, whereas a folder without write permission would not stop root.
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    FakeInstrument fake(InstrumentProtocol::ModbusRtu);
    QVERIFY(!fake.path().isEmpty());
    fake.answer(kAsk10, k850);
    test::ManualClock clock;
    Heard heard;
    PortConfig port = lineOn(fake.path(), InstrumentProtocol::ModbusRtu, Timing{});
    port.trace = true;
    const std::unique_ptr<PortPoller> poller =
        pollerFor(port, {{kFirst, kHolding10}}, clock, heard, notAFolder);
    poller->start();

    QTRY_VERIFY_WITH_TIMEOUT(heard.currentCount(kFirst) >= 3, kWaitMs);
    QCOMPARE(heard.last().updates[0].value, 850.0);
    // The file in the folder's place must still be empty, so the trace was not written into it
    // either.
    QCOMPARE(QFileInfo(notAFolder).size(), 0);
}

// Gives the tests a core application without a GUI, whose event loop the QTRY macros run. The
// include after it is needed because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestPortPollers)
#include "tst_portpollers.moc"
