/*
 * Tests a Modbus read from the readout settings to the registers that come back. registerBlocks()
 * gathers readouts into requests, modbusReadRequest() writes a request frame, and
 * readModbusReply() sorts the received bytes into answer, refusal, stray or incomplete. Expected
 * frames are literal bytes, so an error in modbusCrc() cannot hide in the expected values. Blocks
 * are turned into short texts, which puts their order, members and offsets into one comparison.
 */
#include "core/instruments/ModbusRtu.h"
#include "core/instruments/RegisterBlocks.h"

#include <QTest>

using namespace zel;

// Lets these types be used as test columns, the list of readouts included.
Q_DECLARE_METATYPE(ReadoutConfig)
Q_DECLARE_METATYPE(ReplyKind)
Q_DECLARE_METATYPE(QVector<ReadoutConfig>)

namespace {

// Frames are written out byte by byte here, CRCs included, each worked out
// apart from the code under test; two are the protocol documents' own
// examples.
QByteArray hex(const char* text)
{
    // fromHex() skips characters that are not hex digits, so the blanks in the frames just group
    // the fields for the reader.
    return QByteArray::fromHex(text);
}

// Sets the fields that decide which registers are asked for; the others, such as scale and word
// order, keep their defaults.
ReadoutConfig registerReadout(int unit, RegisterFunction function, int address, RegisterType type)
{
    ReadoutConfig readout;
    readout.unit = unit;
    readout.function = function;
    readout.address = address;
    readout.type = type;
    return readout;
}

// Unit 1, holding register 10, one register.
const char* const kRequest = "01 03 000A 0001 A408";

} // namespace

// The console's own Modbus RTU frames: the CRC, read requests, and the
// reading of a reply against the request it should answer.
class TestModbusRtu : public QObject
{
    Q_OBJECT
private slots:
    void blocks_data();
    void blocks();
    void crc_data();
    void crc();
    void readRequest_data();
    void readRequest();
    void reply_data();
    void reply();
    void replyIsIncompleteUntilItsLastByte_data();
    void replyIsIncompleteUntilItsLastByte();
};

void TestModbusRtu::crc_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("crc"); // as sent: low byte first

    QTest::newRow("read request, unit 1 register 10") << hex("01 03 000A 0001") << hex("A4 08");
    QTest::newRow("read request, unit 1 register 0") << hex("01 03 0000 0001") << hex("84 0A");
    QTest::newRow("the documents' example, unit 17") << hex("11 03 006B 0003") << hex("76 87");
    QTest::newRow("reply holding 850") << hex("01 03 02 0352") << hex("39 49");
    QTest::newRow("exception reply") << hex("01 83 02") << hex("C0 F1");
    // With no byte to work on, the CRC stays at its starting value, 0xFFFF.
    QTest::newRow("no bytes: the initial value") << QByteArray() << hex("FF FF");
}

void TestModbusRtu::crc()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, crc);
    const quint16 computed = modbusCrc(frame);
    // The low byte goes out first, so a computed 0x08A4 matches the bytes A4 08. The casts put
    // both sides on quint8, because a QByteArray holds char, where 0xA4 may be negative.
    QCOMPARE(quint8(computed & 0xFF), quint8(crc[0]));
    QCOMPARE(quint8(computed >> 8), quint8(crc[1]));
}

void TestModbusRtu::readRequest_data()
{
    QTest::addColumn<ReadoutConfig>("readout");
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("holding register of unit 1")
        << registerReadout(1, RegisterFunction::Holding, 10, RegisterType::UInt16) << hex(kRequest);
    // An input register is read with function 4, a holding register with function 3. The address
    // goes high byte first, so 0x100 is sent as 01 00.
    QTest::newRow("input register of unit 7, signed")
        << registerReadout(7, RegisterFunction::Input, 0x100, RegisterType::Int16)
        << hex("07 04 0100 0001 3050");
    // The count comes from the type: 32 bits fill two registers of 16, so 0002 is asked for.
    QTest::newRow("a float takes two registers")
        << registerReadout(1, RegisterFunction::Holding, 0x20, RegisterType::Float32)
        << hex("01 03 0020 0002 C5C1");
    QTest::newRow("last unit, last register, 32 bits")
        << registerReadout(247, RegisterFunction::Input, 0xFFFF, RegisterType::UInt32)
        << hex("F7 04 FFFF 0002 6579");
}

void TestModbusRtu::readRequest()
{
    QFETCH(ReadoutConfig, readout);
    QFETCH(QByteArray, request);
    // Compared as hex text, so that a failure shows the frames as readable bytes.
    QCOMPARE(modbusReadRequest(readout).toHex(' '), request.toHex(' '));
}

void TestModbusRtu::reply_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<ReplyKind>("kind");
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<quint16>>("registers");
    QTest::addColumn<QString>("reason"); // empty: the registers came

    const QByteArray request = hex(kRequest);
    const QList<quint16> none;
    // Length 7 is unit, function and byte count with one byte each, two bytes of data and two of
    // CRC. Two registers make it 9.
    QTest::newRow("one register") << request << hex("01 03 02 0352 3949") << ReplyKind::Answer << 7
                                  << QList<quint16>{0x0352} << QString();
    // Ten bytes are in the buffer but the length stays 7, which tells the caller where the frame
    // ends.
    QTest::newRow("stray bytes after the frame are not its")
        << request << hex("01 03 02 0352 3949 FF 00 07") << ReplyKind::Answer << 7
        << QList<quint16>{0x0352} << QString();
    // The registers are expected in the order they arrived. Putting them together into a float is
    // not part of reading the frame.
    QTest::newRow("two registers of a float")
        << hex("01 03 0020 0002 C5C1") << hex("01 03 04 0000 443E 48E3") << ReplyKind::Answer << 9
        << QList<quint16>{0x0000, 0x443E} << QString();
    QTest::newRow("signed register of unit 7")
        << hex("07 04 0100 0001 3050") << hex("07 04 02 FF38 7112") << ReplyKind::Answer << 7
        << QList<quint16>{0xFF38} << QString();
    // An exception reply sends the request's function with the top bit set, 0x03 + 0x80 = 0x83,
    // then one code byte. With the CRC that makes 5 bytes.
    QTest::newRow("exception: illegal data address")
        << request << hex("01 83 02 C0F1") << ReplyKind::Refused << 5 << none
        << QStringLiteral("Modbus exception 0x02");
    // The code is reported in hex as it came, also when it is not one of the codes the protocol
    // defines.
    QTest::newRow("exception with a code above 9")
        << request << hex("01 83 8A C097") << ReplyKind::Refused << 5 << none
        << QStringLiteral("Modbus exception 0x8A");
    // One bit of the last byte differs, 48 for 49. The frame is stray, yet its full length is
    // still reported.
    QTest::newRow("wrong CRC") << request << hex("01 03 02 0352 3948") << ReplyKind::Stray << 7
                               << none << QStringLiteral("wrong CRC");
    QTest::newRow("reply from another unit")
        << request << hex("02 03 02 0352 7D49") << ReplyKind::Stray << 7 << none
        << QStringLiteral("reply from unit 2");
    // The unit byte of a frame with a wrong CRC may itself be damaged, so naming unit 2 as the
    // sender would mislead.
    QTest::newRow("another unit and a wrong CRC: the CRC first")
        << request << hex("02 03 02 0352 3949") << ReplyKind::Stray << 7 << none
        << QStringLiteral("wrong CRC");
    QTest::newRow("input register reply to a holding register request")
        << request << hex("01 04 02 0352 383D") << ReplyKind::Stray << 7 << none
        << QStringLiteral("wrong function");
    // 0x84 is the exception to function 4, but the request used function 3, so it is not taken as
    // a refusal of this request.
    QTest::newRow("exception of another function")
        << request << hex("01 84 02 C2C1") << ReplyKind::Stray << 5 << none
        << QStringLiteral("wrong function");
    // The length follows the byte count in the reply, 3 + 4 + 2 = 9, and not the 7 bytes the
    // request would lead one to expect.
    QTest::newRow("two registers where one was asked for")
        << request << hex("01 03 04 0352 0000 5BA6") << ReplyKind::Stray << 9 << none
        << QStringLiteral("wrong byte count");
    // The CRC is not what is reported here: function 6 is neither a read nor an exception, and the
    // length covers all 8 bytes received.
    QTest::newRow("a function no read reply has")
        << request << hex("01 06 000A 0352 28C5") << ReplyKind::Stray << 8 << none
        << QStringLiteral("garbled reply");
}

void TestModbusRtu::reply()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, received);
    QFETCH(ReplyKind, kind);
    QFETCH(int, length);
    QFETCH(QList<quint16>, registers);
    QFETCH(QString, reason);

    const ReplyFrame<QVector<quint16>> frame = readModbusReply(received, request);
    QCOMPARE(frame.kind, kind);
    QCOMPARE(frame.length, length);
    // An empty reason marks the rows that expect registers; the other rows compare the error's
    // reason.
    if (reason.isEmpty()) {
        QVERIFY(frame.result.ok());
        QCOMPARE(*frame.result, registers);
    } else {
        QVERIFY(!frame.result.ok());
        QCOMPARE(frame.result.error().reason, reason);
    }
}

void TestModbusRtu::replyIsIncompleteUntilItsLastByte_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<ReplyKind>("kind");

    QTest::newRow("one register") << hex(kRequest) << hex("01 03 02 0352 3949")
                                  << ReplyKind::Answer;
    QTest::newRow("two registers")
        << hex("01 03 0020 0002 C5C1") << hex("01 03 04 0000 443E 48E3") << ReplyKind::Answer;
    QTest::newRow("exception") << hex(kRequest) << hex("01 83 02 C0F1") << ReplyKind::Refused;
    QTest::newRow("wrong CRC") << hex(kRequest) << hex("01 03 02 0352 3948") << ReplyKind::Stray;
    // The first byte already shows the wrong unit, but the verdict still has to wait for all 7
    // bytes.
    QTest::newRow("another unit") << hex(kRequest) << hex("02 03 02 0352 7D49") << ReplyKind::Stray;
}

void TestModbusRtu::replyIsIncompleteUntilItsLastByte()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, received);
    QFETCH(ReplyKind, kind);
    // Bytes come in pieces of any size: no part of a frame is judged.
    for (qsizetype n = 0; n < received.size(); ++n)
        QCOMPARE(readModbusReply(received.first(n), request).kind, ReplyKind::Incomplete);
    // The same bytes with the last one added must be judged at once, which shows that the loop
    // above did not pass merely because nothing is ever judged.
    QCOMPARE(readModbusReply(received, request).kind, kind);
}

void TestModbusRtu::blocks_data()
{
    QTest::addColumn<QVector<ReadoutConfig>>("readouts");
    QTest::addColumn<bool>("group");
    QTest::addColumn<int>("gap");
    // Each request as "unit function first+count: members@offsets", in the order sent.
    QTest::addColumn<QStringList>("requests");

    const auto holding = RegisterFunction::Holding;
    const auto input = RegisterFunction::Input;
    const auto u16 = RegisterType::UInt16;
    const auto f32 = RegisterType::Float32;
    const QVector<ReadoutConfig> fourNeighbours = {
        registerReadout(1, holding, 10, u16), registerReadout(1, holding, 11, u16),
        registerReadout(1, holding, 12, u16), registerReadout(1, holding, 13, u16)};

    // Four readouts become one request for registers 10 to 13. In "2@2" the first number is the
    // readout's place in the list and the second its distance from register 10.
    QTest::newRow("neighbours share one request")
        << fourNeighbours << true << 8 << QStringList{"1 3 10+4: 0@0 1@1 2@2 3@3"};
    QTest::newRow("without grouping, one request each")
        << fourNeighbours << false << 8
        << QStringList{"1 3 10+1: 0@0", "1 3 11+1: 1@0", "1 3 12+1: 2@0", "1 3 13+1: 3@0"};
    // Between 10 and 19 lie the registers 11 to 18, eight nobody asked for. They are read along,
    // so the count is 19 - 10 + 1 = 10. With 20 in the next row there are nine, one too many.
    QTest::newRow("a gap of exactly group_gap registers is bridged")
        << QVector<ReadoutConfig>{registerReadout(1, holding, 10, u16),
                                  registerReadout(1, holding, 19, u16)}
        << true << 8 << QStringList{"1 3 10+10: 0@0 1@9"};
    QTest::newRow("one register more is not")
        << QVector<ReadoutConfig>{registerReadout(1, holding, 10, u16),
                                  registerReadout(1, holding, 20, u16)}
        << true << 8 << QStringList{"1 3 10+1: 0@0", "1 3 20+1: 1@0"};
    // The float at 11 also covers 12, so the first request holds 10 to 12. Register 13 lies
    // between it and 14, and a gap of 0 does not bridge even one.
    QTest::newRow("a gap of 0 takes only adjoining registers")
        << QVector<ReadoutConfig>{registerReadout(1, holding, 10, u16),
                                  registerReadout(1, holding, 11, f32),
                                  registerReadout(1, holding, 14, u16)}
        << true << 0 << QStringList{"1 3 10+3: 0@0 1@1", "1 3 14+1: 2@0"};
    // Readouts 0 and 3 share a request although others stand between them in the list: what counts
    // is unit, function and register, not the place in the list.
    QTest::newRow("other units and functions never share")
        << QVector<ReadoutConfig>{registerReadout(1, holding, 10, u16),
                                  registerReadout(2, holding, 11, u16),
                                  registerReadout(1, input, 11, u16),
                                  registerReadout(1, holding, 11, u16)}
        << true << 8 << QStringList{"1 3 10+2: 0@0 3@1", "2 3 11+1: 1@0", "1 4 11+1: 2@0"};
    // Members go by register, so readout 2 at 10 comes before readout 1 at 12. Requests go by
    // their lowest readout number, so the one for register 30, with readout 0, is sent first.
    QTest::newRow("out of file order, read by register, sent by first readout")
        << QVector<ReadoutConfig>{registerReadout(1, holding, 30, u16),
                                  registerReadout(1, holding, 12, u16),
                                  registerReadout(1, holding, 10, f32)}
        << true << 8 << QStringList{"1 3 30+1: 0@0", "1 3 10+3: 2@0 1@2"};
    // Every 8th register from 0 to 128: the one at 128 would make it 129.
    QVector<ReadoutConfig> spread;
    // Seven registers lie between neighbours here, within the gap of 8, so the limit on the count
    // is what splits them. Registers 0 to 120 make 121; taking in 128 would pass the 125 that
    // Modbus allows in one read.
    QString first = QStringLiteral("1 3 0+121:");
    for (int i = 0; i <= 16; ++i) {
        spread.append(registerReadout(1, holding, 8 * i, u16));
        // The readout at i = 16 is left out of the expected first request, which ends with "
        // 15@120"; it gets a request of its own.
        if (i < 16)
            first += QStringLiteral(" %1@%2").arg(i).arg(8 * i);
    }
    QTest::newRow("no request asks for more than 125 registers")
        << spread << true << 8 << QStringList{first, "1 3 128+1: 16@0"};
    // The floats cover 123 to 124 and 124 to 125. Together that is three registers, not four, as
    // the shared one is counted once.
    QTest::newRow("two floats overlapping end where the later one ends")
        << QVector<ReadoutConfig>{registerReadout(1, holding, 123, f32),
                                  registerReadout(1, holding, 124, f32)}
        << true << 8 << QStringList{"1 3 123+3: 0@0 1@1"};
    // The float reaches 41 while the member listed last ends at 40. The count must follow the
    // furthest end, or the float would lose its second register.
    QTest::newRow("the same register read for two readouts")
        << QVector<ReadoutConfig>{registerReadout(1, holding, 40, f32),
                                  registerReadout(1, holding, 40, u16)}
        << true << 8 << QStringList{"1 3 40+2: 0@0 1@0"};
}

void TestModbusRtu::blocks()
{
    QFETCH(QVector<ReadoutConfig>, readouts);
    QFETCH(bool, group);
    QFETCH(int, gap);
    QFETCH(QStringList, requests);

    QStringList made;
    for (const RegisterBlock& block : registerBlocks(readouts, group, gap)) {
        // Written in the same form as the requests column, with the function as its Modbus number.
        QString text = QStringLiteral("%1 %2 %3+%4:")
                           .arg(block.unit)
                           .arg(block.function == RegisterFunction::Holding ? 3 : 4)
                           .arg(block.address)
                           .arg(block.count);
        // members and offsets run in parallel: offsets[i] tells where in the block the registers
        // of readout members[i] begin.
        for (qsizetype i = 0; i < block.members.size(); ++i)
            text += QStringLiteral(" %1@%2").arg(block.members[i]).arg(block.offsets[i]);
        made << text;
    }
    // The lists are compared in order, so a right set of requests in the wrong sequence fails too.
    QCOMPARE(made, requests);
}

QTEST_GUILESS_MAIN(TestModbusRtu)
#include "tst_modbusrtu.moc"
