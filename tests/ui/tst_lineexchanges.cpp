/*
 * Runs a PortPoller against a scripted FakeInstrument and judges both ends: the reports gathered
 * in Heard, and the requests and times kept by the fake. A test gives the fake a script or fixed
 * answers, starts the poller, waits with a limit until enough reports are in, then checks values,
 * problems, counts or the gaps between requests. TracedReadouts ties the two ends together: it
 * tells which readout a request belongs to and makes values that show their readout. What the
 * poller is given is declared before it, so that the poller is destroyed first.
 */
#include "support/ManualClock.h"
#include "support/PollerFixture.h"

#include <QSet>
#include <QTest>

using namespace zel;
using namespace zel::test;

// The data tables hold the protocol in a QVariant, which takes a type of the program's own once
// Qt's meta-type system knows it.
Q_DECLARE_METATYPE(InstrumentProtocol)

// A line's exchanges as a whole, against instruments and lines that do what
// plants meet: echo the request, answer late, twice or after noise, send
// bytes after a reply, answer slowly, refuse a block of registers. No
// readout may ever show a value its own request did not get, the line must
// be quiet before it asks again, and good replies must keep their values.
class TestLineExchanges : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs a slot ending in _data first and then repeats the slot of the same name once
    // for each row it added.
    void noValueFromAReplyThatMayBeAnothers_data();
    void noValueFromAReplyThatMayBeAnothers();
    void lineIsQuietBeforeItAsksAgain_data();
    void lineIsQuietBeforeItAsksAgain();
    void lateReplyIsLearned();
    void retriesAskAgainInTheSameRound();
    void neighbouringRegistersAreReadTogether_data();
    void neighbouringRegistersAreReadTogether();
    void readingsLastAsLongAsTheLinesRound();
};

void TestLineExchanges::noValueFromAReplyThatMayBeAnothers_data()
{
    QTest::addColumn<InstrumentProtocol>("protocol");
    QTest::addColumn<Spoil>("spoil");
    QTest::addColumn<int>("every"); // the spoiled request is every n-th
    QTest::addColumn<int>("ms");
    QTest::addColumn<bool>("busy"); // the instrument takes no request while it is at one
    QTest::addColumn<Timing>("timing");
    QTest::addColumn<QString>("counted"); // the count that shows what happened

    const auto ascii = InstrumentProtocol::Ascii;
    const auto modbus = InstrumentProtocol::ModbusRtu;
    // Poll interval, timeout and settle time in ms. With 300 for each of the last two, a reply at
    // 450 ms misses the timeout but lands in the settle wait, while one at 700 ms comes after both
    // have run out at 600 ms.
    const Timing plain{100, 300, 300};
    // A guard has to be longer than the gap before the extra bytes for them to count against the
    // reply they follow: 50 ms covers a copy 20 ms behind, and 20 ms below covers bytes 5 ms
    // behind.
    Timing guard50 = plain;
    guard50.guardMs = 50;
    Timing guard20 = plain;
    guard20.guardMs = 20;

    QTest::newRow("ascii, an echo ahead of every reply")
        << ascii << Spoil::Echo << 1 << 2 << false << plain << QStringLiteral("echoes");
    QTest::newRow("modbus, an echo ahead of every reply")
        << modbus << Spoil::Echo << 1 << 2 << false << plain << QStringLiteral("echoes");
    // With no gap the second copy can arrive in the same read as the first, so the poller has to
    // notice more bytes than one reply needs.
    QTest::newRow("modbus, every 4th reply twice at once")
        << modbus << Spoil::Twice << 4 << 0 << false << plain << QStringLiteral("outOfStep");
    QTest::newRow("ascii, every 4th reply twice, 1 ms apart")
        << ascii << Spoil::Twice << 4 << 1 << false << plain << QStringLiteral("outOfStep");
    QTest::newRow("modbus, every 4th reply twice, 20 ms apart, guard_ms 50")
        << modbus << Spoil::Twice << 4 << 20 << false << guard50 << QStringLiteral("outOfStep");
    QTest::newRow("ascii, a noise line 10 ms ahead of every 4th reply")
        << ascii << Spoil::Noise << 4 << 10 << false << plain << QStringLiteral("missed");
    QTest::newRow("ascii, bytes 5 ms after every 4th reply, guard_ms 20")
        << ascii << Spoil::Trailing << 4 << 5 << false << guard20 << QStringLiteral("outOfStep");
    QTest::newRow("ascii, every 4th reply 450 ms late")
        << ascii << Spoil::Late << 4 << 450 << false << plain << QStringLiteral("late");
    QTest::newRow("ascii, every 4th reply 700 ms late, the instrument busy till then")
        << ascii << Spoil::Late << 4 << 700 << true << plain << QStringLiteral("late");
    QTest::newRow("modbus, every 4th reply 700 ms late, the instrument busy till then")
        << modbus << Spoil::Late << 4 << 700 << true << plain << QStringLiteral("late");
    QTest::newRow("modbus, every 3rd reply 900 ms late, the instrument busy till then")
        << modbus << Spoil::Late << 3 << 900 << true << plain << QStringLiteral("late");
}

// Whatever an instrument or its line does to some replies, no readout ever
// shows a value its own request did not get, and the good replies still
// give their values.
void TestLineExchanges::noValueFromAReplyThatMayBeAnothers()
{
    QFETCH(InstrumentProtocol, protocol);
    QFETCH(Spoil, spoil);
    QFETCH(int, every);
    QFETCH(int, ms);
    QFETCH(bool, busy);
    QFETCH(Timing, timing);
    QFETCH(QString, counted);

    // This, sent and spoiled are captured by reference in the script below, so they are declared
    // before the fake and outlive it.
    const TracedReadouts traced{protocol};
    QHash<int, QSet<int>> sent; // by readout: every value its requests got
    int spoiled = 0;
    FakeInstrument fake(protocol);
    QVERIFY(!fake.path().isEmpty());
    fake.play(
        [&](const QByteArray& request, int n) -> QList<Write> {
            // A request that belongs to no traced readout gives a negative number and gets no
            // answer, so it cannot add a value to the sets.
            const int readout = traced.readoutOf(request);
            if (readout < 0)
                return {};
            const int value = TracedReadouts::valueFor(readout, n);
            // Recorded before the reply is spoiled, so a value counts as this readout's own even
            // when its reply comes late or twice. The check below therefore looks for values that
            // crossed from one readout to another.
            sent[readout].insert(value);
            const QByteArray reply = traced.replyWith(readout, value);
            // The echo goes ahead of every reply, whatever the row's n-th is. Returning before
            // spoiled is counted leaves it at 0, so the limit on blank reports below becomes 0
            // too: an echo may cost no reading.
            if (spoil == Spoil::Echo)
                return {{request, 0}, {reply, ms}};
            // Requests count from 0, so with every at 4 the requests 3, 7 and 11 are spoiled and
            // the first three are good.
            if (n % every != every - 1)
                return {{reply, 0}};
            ++spoiled;
            switch (spoil) {
            case Spoil::Twice:
                return {{reply, 0}, {reply, ms}};
            // The noise ends in a carriage return, so it reads as a whole line without a number.
            // It uses up the request, and the true reply behind it must not be taken for the
            // answer to the next one.
            case Spoil::Noise:
                return {{hex("E1 0D"), 0}, {reply, ms}};
            // Two digits without a line end: kept in the buffer, they would stand in front of the
            // next reply and could change its number.
            case Spoil::Trailing:
                return {{reply, 0}, {QByteArrayLiteral("78"), ms}};
            case Spoil::Late:
                return {{reply, ms}};
            default:
                return {{reply, 0}};
            }
        },
        busy);
    test::ManualClock clock;
    Heard heard;
    // Declared last so that it is destroyed first, while the clock, the list of reports and the
    // instrument it works with still exist.
    const std::unique_ptr<PortPoller> poller =
        pollerFor(lineOn(fake.path(), protocol, timing), traced.readouts(), clock, heard);
    poller->start();

    // Every 4th gives 16 reports and every 3rd gives 12. The wait also asks for three spoiled
    // replies, as a count of reports alone would not prove that the fault was played.
    const int rounds = spoil == Spoil::Echo ? 10 : 4 * every;
    QTRY_VERIFY_WITH_TIMEOUT(
        heard.reports.size() >= rounds && (spoil == Spoil::Echo || spoiled >= 3), kWaitMs);
    // Takes away every connection to the poller's signals, so no further report changes the list,
    // the counts or the last report while they are judged.
    poller.get()->disconnect();

    // A readout without a value before its first good reply has lost nothing, so those reports are
    // not counted as blank.
    QHash<int, int> blank; // by readout: reports without a reading since its first
    QHash<int, int> values;
    for (const LineReport& report : std::as_const(heard.reports)) {
        for (const ReadoutUpdate& update : report.updates) {
            const int readout = update.index - TracedReadouts::kIndexBase;
            if (update.current) {
                // The cast is exact because the traced values are whole numbers. A number put
                // together from pieces of two replies fails here as well, unless it happens to be
                // one this readout was sent.
                QVERIFY2(
                    sent.value(readout).contains(int(update.value)),
                    qPrintable(QStringLiteral("readout %1 shows %2, which no request of it got")
                                   .arg(readout)
                                   .arg(update.value)));
                ++values[readout];
            } else if (values.value(readout) > 0) {
                ++blank[readout];
            }
        }
    }
    // A spoiled reply costs at most its own poll and the next one; good
    // replies are never thrown away besides.
    for (int readout = 0; readout < TracedReadouts::kCount; ++readout) {
        // Without this, a poller that threw every reply away would pass the check above, having
        // shown no wrong value.
        QVERIFY2(values.value(readout) > 0, qPrintable(QString::number(readout)));
        // The limit uses the spoiled replies of all readouts together: after 3 of them, one
        // readout may be blank in at most 6 reports.
        QVERIFY2(blank.value(readout) <= 2 * spoiled,
                 qPrintable(QStringLiteral("readout %1 blank in %2 reports, %3 replies spoiled")
                                .arg(readout)
                                .arg(blank.value(readout))
                                .arg(spoiled)));
    }
    const LineCounts& counts = heard.last().counts;
    const QHash<QString, qint64> tallies = {{"echoes", counts.echoes},
                                            {"outOfStep", counts.outOfStep},
                                            {"missed", counts.missed},
                                            {"late", counts.late}};
    // Proves that the poller saw the row's fault and filed it under the right count, and did not
    // merely get through it by luck.
    QVERIFY2(tallies.value(counted) > 0, qPrintable(counted));
    // Every request ends in exactly one of these four ways. Echoes and late replies are counted on
    // top of them, so adding them here would count a request twice.
    QCOMPARE(counts.answers + counts.exceptions + counts.missed + counts.outOfStep,
             counts.requests);
    if (spoil == Spoil::Echo) {
        QCOMPARE(counts.echoes, counts.requests);
        QCOMPARE(counts.answers, counts.requests);
    }
    // Lateness runs from the request, not from the timeout: a reply sent at 450 ms has to show at
    // least 450, where the time past the timeout would be only 150.
    if (counted == QLatin1String("late"))
        QVERIFY2(heard.last().timing.mostLatenessMs >= ms,
                 qPrintable(QString::number(heard.last().timing.mostLatenessMs)));
}

void TestLineExchanges::lineIsQuietBeforeItAsksAgain_data()
{
    QTest::addColumn<InstrumentProtocol>("protocol");
    QTest::addColumn<QByteArray>("first"); // the spoiled reply; empty: none
    QTest::addColumn<QString>("reason");

    // The empty reply makes the script below hold its first byte back until the timeout has
    // passed; any earlier byte would turn the silence into a bad reply.
    QTest::newRow("after a timeout")
        << InstrumentProtocol::Ascii << QByteArray() << QStringLiteral("timeout");
    // The frame has the full length for one register, and its last two bytes, the CRC, are zeros.
    // Nothing but the checksum gives it away.
    QTest::newRow("after a reply with a wrong CRC")
        << InstrumentProtocol::ModbusRtu << hex("01 03 02 03F2 0000")
        << QStringLiteral("wrong CRC");
    QTest::newRow("after a line without a number")
        << InstrumentProtocol::Ascii << QByteArray("ERR\r\n")
        << QStringLiteral("no number in the reply");
    // The first line is whole and holds a number, yet the start of another follows at once. The
    // poller cannot tell which request the number belongs to, so the reading has to be dropped.
    QTest::newRow("after a reply with more right behind it")
        << InstrumentProtocol::Ascii << QByteArray("RA 1000\r\nRA")
        << QStringLiteral("out of step");
}

// After a spoiled reply, bytes keep trickling in; the next request waits
// until the line has been quiet for the settle time after the last of them.
void TestLineExchanges::lineIsQuietBeforeItAsksAgain()
{
    QFETCH(InstrumentProtocol, protocol);
    QFETCH(QByteArray, first);
    QFETCH(QString, reason);

    // The settle time is 150 ms but the trickle lasts 240. A wait counted once from the bad reply
    // would end between the bytes at 120 and 180 ms, so only a wait that starts again at each byte
    // passes.
    constexpr Timing timing{2000, 200, 150};
    constexpr int trickles = 4;
    constexpr int trickleMs = 60; // each within the settle time of the one before
    const TracedReadouts traced{protocol};
    FakeInstrument fake(protocol);
    QVERIFY(!fake.path().isEmpty());
    QList<int> spoiledRequests;
    fake.play(
        [&](const QByteArray& request, int n) -> QList<Write> {
            const int readout = traced.readoutOf(request);
            // Only the first readout is spoiled; the others are answered at once, which lets the
            // end of the test ask that they still have their values.
            if (readout != 0)
                return {{traced.replyWith(readout, TracedReadouts::valueFor(readout, n)), 0}};
            spoiledRequests << n;
            QList<Write> writes;
            if (!first.isEmpty())
                writes.append({first, 0});
            // A timeout's trickle begins after the timeout.
            const int from = first.isEmpty() ? timing.timeoutMs + 20 : 0;
            // After a timeout of 200 ms the start is 220, so the bytes come 280, 340, 400 and 460
            // ms after the request; after a bad reply they come at 60, 120, 180 and 240.
            for (int i = 1; i <= trickles; ++i)
                writes.append({QByteArrayLiteral("\x55"), from + i * trickleMs});
            return writes;
        },
        false);
    test::ManualClock clock;
    Heard heard;
    const std::unique_ptr<PortPoller> poller =
        pollerFor(lineOn(fake.path(), protocol, timing), traced.readouts(), clock, heard);
    poller->start();

    QTRY_VERIFY_WITH_TIMEOUT(heard.reports.size() >= 2, kWaitMs);
    const QList<qint64> requests = fake.requestTimes();
    for (const int n : std::as_const(spoiledRequests)) {
        // The newest request may be a spoiled one with nothing sent after it yet, so there is no
        // gap to measure.
        if (n + 1 >= requests.size())
            continue;
        const qint64 lastWrite = fake.lastWriteUpTo(n);
        // The 2 ms allow for the coarseness of the measured times: a gap of 148 ms still counts as
        // the 150 asked for.
        QVERIFY2(requests[n + 1] - lastWrite >= timing.settleMs - 2,
                 qPrintable(QStringLiteral("request %1 went out %2 ms after a byte")
                                .arg(n + 1)
                                .arg(requests[n + 1] - lastWrite)));
    }
    const ReadoutUpdate* spoiled = updateOf(heard.reports[0], TracedReadouts::kIndexBase);
    QVERIFY(spoiled);
    // The text is compared whole, since it has to name what went wrong with the reply and not the
    // bytes that trickled in later.
    QCOMPARE(spoiled->problem, reason);
    // The other readouts of the round still had their values.
    for (const ReadoutUpdate& update : heard.reports[0].updates) {
        if (update.index != TracedReadouts::kIndexBase)
            QVERIFY(update.current);
    }
}

// A reply that comes after its request was given up teaches the line how
// late its instrument can be: after every later miss the line waits that
// long and a margin, so the late reply never meets the next request.
void TestLineExchanges::lateReplyIsLearned()
{
    // Timeout and settle time are over by 400 ms and the other answers come at once, so in a round
    // of 1000 ms the first late reply, at 700, can land on an idle line and be measured.
    constexpr Timing timing{1000, 300, 100};
    constexpr int lateMs = 700;
    const TracedReadouts traced{InstrumentProtocol::Ascii};
    FakeInstrument fake(InstrumentProtocol::Ascii);
    QVERIFY(!fake.path().isEmpty());
    fake.play(
        [&](const QByteArray& request, int n) -> QList<Write> {
            const int readout = traced.readoutOf(request);
            return {{traced.replyWith(readout, TracedReadouts::valueFor(readout, n)),
                     readout == 0 ? lateMs : 0}};
        },
        false);
    test::ManualClock clock;
    Heard heard;
    const std::unique_ptr<PortPoller> poller = pollerFor(
        lineOn(fake.path(), InstrumentProtocol::Ascii, timing), traced.readouts(), clock, heard);
    poller->start();

    QTRY_VERIFY_WITH_TIMEOUT(heard.reports.size() >= 3, kWaitMs);
    const LineReport& last = heard.last();
    QVERIFY(last.counts.late >= 1);
    // The upper limit of 1000 ms shows that the lateness was taken from the reply's own request;
    // measured from a request one round earlier it would be about 1700.
    QVERIFY2(last.timing.mostLatenessMs >= lateMs && last.timing.mostLatenessMs < lateMs + 300,
             qPrintable(QString::number(last.timing.mostLatenessMs)));
    QCOMPARE(last.timing.latenessMs >= lateMs, true);
    // From the second round on, the request after the late one waits for
    // the lateness learned and a quarter of it.
    const QList<qint64> times = fake.requestTimes();
    const QList<QByteArray> requests = fake.requests();
    int checked = 0;
    // Starts behind the first round, in which nothing had been learned yet. The end leaves room
    // for the request after the one looked at.
    for (qsizetype n = TracedReadouts::kCount; n + 1 < requests.size(); ++n) {
        if (traced.readoutOf(requests[n]) != 0)
            continue;
        // 700 ms and a quarter of it make 875, and 5 ms are allowed for the measured times, so the
        // gap has to be at least 870.
        QVERIFY2(times[n + 1] - times[n] >= lateMs + lateMs / 4 - 5,
                 qPrintable(QString::number(times[n + 1] - times[n])));
        ++checked;
    }
    // Fails if the loop found no late request to measure, which would otherwise pass unnoticed.
    QVERIFY(checked >= 1);
    for (const LineReport& report : std::as_const(heard.reports)) {
        // Each reply to this readout comes after its timeout, so it can never have a reading, not
        // even once its lateness is known.
        QVERIFY(!updateOf(report, TracedReadouts::kIndexBase)->current);
        for (const ReadoutUpdate& update : report.updates) {
            // A traced value carries its readout in the thousands: readout 2 gets values from 3000
            // to 3999, and dividing by 1000 gives 3, its number plus one.
            if (update.current)
                QCOMPARE(int(update.value) / 1000, update.index - TracedReadouts::kIndexBase + 1);
        }
    }
}

void TestLineExchanges::retriesAskAgainInTheSameRound()
{
    Timing timing{1000, 100, 50};
    // Two retries allow three askings in one round, just as many as the first readout needs before
    // it answers.
    timing.retries = 2;
    const TracedReadouts traced{InstrumentProtocol::ModbusRtu};
    FakeInstrument fake(InstrumentProtocol::ModbusRtu);
    QVERIFY(!fake.path().isEmpty());
    int asked = 0;
    // The first readout answers only every third time it is asked.
    fake.play(
        [&](const QByteArray& request, int n) -> QList<Write> {
            const int readout = traced.readoutOf(request);
            // The counter moves only when the first readout is asked, because && stops before it
            // for the others. Askings 0 and 1 stay silent and 2 is answered; three a round keep
            // this in step with the rounds.
            if (readout == 0 && asked++ % 3 != 2)
                return {};
            return {{traced.replyWith(readout, TracedReadouts::valueFor(readout, n)), 0}};
        },
        false);
    test::ManualClock clock;
    Heard heard;
    const std::unique_ptr<PortPoller> poller =
        pollerFor(lineOn(fake.path(), InstrumentProtocol::ModbusRtu, timing), traced.readouts(),
                  clock, heard);
    poller->start();

    QTRY_VERIFY_WITH_TIMEOUT(heard.reports.size() >= 2, kWaitMs);
    for (const LineReport& report : std::as_const(heard.reports)) {
        for (const ReadoutUpdate& update : report.updates)
            QVERIFY(update.current);
        const qint64 rounds = report.counts.rounds;
        // The counts run on from the start, so they are checked against the rounds so far in every
        // report. With five readouts a round has 7 requests: 2 missed and 5 answered.
        QCOMPARE(report.counts.requests, rounds * (TracedReadouts::kCount + 2));
        QCOMPARE(report.counts.missed, rounds * 2);
        QCOMPARE(report.counts.answers, rounds * TracedReadouts::kCount);
    }
}

void TestLineExchanges::neighbouringRegistersAreReadTogether_data()
{
    QTest::addColumn<bool>("refuseBlock");        // the unit lacks a register between
    QTest::addColumn<QList<QByteArray>>("asked"); // the requests of the first rounds
    QTest::addColumn<QString>("thirdProblem");

    // Asks unit 1 for 5 holding registers from 10 on, that is 10 to 14. Register 12 belongs to no
    // readout and is read only to bridge the gap.
    const QByteArray block = hex("01 03 000A 0005 A5CB");
    const QByteArray at10 = hex("01 03 000A 0001 A408");
    const QByteArray at11 = hex("01 03 000B 0001 F5C8");
    const QByteArray at13 = hex("01 03 000D 0002 55C8");
    QTest::newRow("one request for the three")
        << false << QList<QByteArray>{block, block} << QString();
    // The first round tries the block and then each readout alone. The second starts with the
    // single requests, so the refusal has to be remembered from one round to the next.
    QTest::newRow("refused as a whole, then read one by one")
        << true << QList<QByteArray>{block, at10, at11, at13, at10, at11, at13}
        << QStringLiteral("Modbus exception 0x02");
}

void TestLineExchanges::neighbouringRegistersAreReadTogether()
{
    QFETCH(bool, refuseBlock);
    QFETCH(QList<QByteArray>, asked);
    QFETCH(QString, thirdProblem);

    Timing timing{100, 1000, 300};
    timing.group = true;
    // The float takes two registers, 13 and 14, so the span from 10 to 14 has a hole at 12.
    const QVector<PolledReadout> readouts = {
        {kFirst, registerReadout(1, RegisterFunction::Holding, 10, RegisterType::UInt16)},
        {kSecond, registerReadout(1, RegisterFunction::Holding, 11, RegisterType::Int16)},
        {kSecond + 1, registerReadout(1, RegisterFunction::Holding, 13, RegisterType::Float32)}};
    FakeInstrument fake(InstrumentProtocol::ModbusRtu);
    QVERIFY(!fake.path().isEmpty());
    // A Modbus exception repeats the function code with its top bit set, 83 for 03, and then gives
    // the code 02, illegal data address.
    const QByteArray illegalAddress = hex("01 83 02 C0F1");
    // Registers 10..14: 850, -20, a gap, then 760.0 as a float.
    fake.answer(hex("01 03 000A 0005 A5CB"),
                refuseBlock ? illegalAddress : hex("01 03 0A 0352 FFEC 0000 443E 0000 262C"));
    fake.answer(hex("01 03 000A 0001 A408"), hex("01 03 02 0352 3949"));
    fake.answer(hex("01 03 000B 0001 F5C8"), hex("01 03 02 FFEC F839"));
    // The third readout is refused on its own too, so the test also shows that its neighbours keep
    // their values beside a readout that fails for good.
    fake.answer(hex("01 03 000D 0002 55C8"), illegalAddress);
    test::ManualClock clock;
    Heard heard;
    const std::unique_ptr<PortPoller> poller = pollerFor(
        lineOn(fake.path(), InstrumentProtocol::ModbusRtu, timing), readouts, clock, heard);
    poller->start();

    QTRY_VERIFY_WITH_TIMEOUT(fake.requests().size() >= asked.size() && heard.reports.size() >= 2,
                             kWaitMs);
    // The poller goes on asking while the test waits, so only as many requests as the row lists
    // are compared.
    QCOMPARE(fake.requests().mid(0, asked.size()), asked);
    const LineReport& report = heard.reports[1];
    QCOMPARE(updateOf(report, kFirst)->value, 850.0);
    QVERIFY(updateOf(report, kFirst)->current);
    // The register holds FFEC, which is -20 as a signed number and would be 65516 if it were read
    // as unsigned.
    QCOMPARE(updateOf(report, kSecond)->value, -20.0);
    QVERIFY(updateOf(report, kSecond)->current);
    QCOMPARE(updateOf(report, kSecond + 1)->current, thirdProblem.isEmpty());
    QCOMPARE(updateOf(report, kSecond + 1)->problem, thirdProblem);
    if (thirdProblem.isEmpty())
        QCOMPARE(updateOf(report, kSecond + 1)->value, 760.0);
}

// A line whose requests take longer than its poll interval keeps its
// readings for three of its own rounds: none is thrown away for age.
void TestLineExchanges::readingsLastAsLongAsTheLinesRound()
{
    // Five answers of 60 ms make a round of 300 ms against a poll interval of 100. An age limit of
    // three intervals would be used up in one round, while three of the line's own rounds give 900
    // ms.
    constexpr Timing timing{100, 1000, 300};
    constexpr int answerMs = 60; // five answers take three poll intervals
    const TracedReadouts traced{InstrumentProtocol::ModbusRtu};
    FakeInstrument fake(InstrumentProtocol::ModbusRtu);
    QVERIFY(!fake.path().isEmpty());
    fake.play(
        [&](const QByteArray& request, int n) -> QList<Write> {
            const int readout = traced.readoutOf(request);
            return {{traced.replyWith(readout, TracedReadouts::valueFor(readout, n)), answerMs}};
        },
        false);
    test::ManualClock clock;
    Heard heard;
    const std::unique_ptr<PortPoller> poller =
        pollerFor(lineOn(fake.path(), InstrumentProtocol::ModbusRtu, timing), traced.readouts(),
                  clock, heard);
    poller->start();

    QTRY_VERIFY_WITH_TIMEOUT(heard.reports.size() >= 5, kWaitMs);
    for (const LineReport& report : std::as_const(heard.reports)) {
        QVERIFY(report.timing.workMs > timing.pollMs);
        // The work alone overruns the poll interval, so the line has no idle time and the whole
        // round is work.
        QCOMPARE(report.timing.workMs, report.timing.roundMs);
        for (const ReadoutUpdate& update : report.updates)
            QVERIFY(update.current);
    }
    // Each answer is held back 60 ms, so a smaller median would mean that the time was not taken
    // from the request to its reply.
    QVERIFY(heard.last().timing.responseMedianMs >= answerMs);
    QVERIFY(heard.last().timing.responseWorstMs >= heard.last().timing.responseMedianMs);
}

// Runs an event loop without any GUI, so these tests need no display.
QTEST_GUILESS_MAIN(TestLineExchanges)
#include "tst_lineexchanges.moc"
