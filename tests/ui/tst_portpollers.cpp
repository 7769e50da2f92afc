#include "instruments/AsciiPortPoller.h"
#include "instruments/ModbusPortPoller.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QTest>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace zel;

Q_DECLARE_METATYPE(InstrumentProtocol)
Q_DECLARE_METATYPE(ReadoutConfig)

namespace {

constexpr int kWaitMs = 20000;

// Frames written out byte by byte, CRC included, so a fault in the client's
// framing cannot hide behind the same fault in the test.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The instrument's end of a pseudo-terminal, played by the test: every
// request it takes is answered with the reply the case has set.
class FakeInstrument : public QObject
{
public:
    explicit FakeInstrument(InstrumentProtocol protocol) : m_protocol(protocol)
    {
        termios raw{};
        cfmakeraw(&raw);
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
            return;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_path = QString::fromLocal8Bit(name);
        m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { take(); });
    }
    ~FakeInstrument() override
    {
        // The terminal's side is kept open throughout, so the poller closing
        // and opening it never ends the line for this side.
        delete m_notifier;
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }

    QString path() const { return m_path; }
    // Empty: requests go unanswered.
    void answerWith(const QByteArray& reply) { m_reply = reply; }
    const QList<QByteArray>& requests() const { return m_requests; }

private:
    void take()
    {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_pending.append(buffer, n);
        }
        for (;;) {
            // A Modbus read request is always eight bytes; a text request ends with CR.
            const qsizetype end = m_protocol == InstrumentProtocol::ModbusRtu
                                      ? (m_pending.size() >= 8 ? 8 : -1)
                                      : m_pending.indexOf('\r') + 1;
            if (end <= 0)
                return;
            m_requests.append(m_pending.left(end));
            m_pending.remove(0, end);
            if (!m_reply.isEmpty() &&
                ::write(m_master, m_reply.constData(), size_t(m_reply.size())) != m_reply.size())
                qWarning("the fake instrument could not write its whole reply");
        }
    }

    InstrumentProtocol m_protocol;
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
    QByteArray m_reply;
    QList<QByteArray> m_requests;
};

// Everything a poller told, in order.
struct Heard
{
    QList<ReadoutUpdate> updates;
    QStringList missed;
    int answersAgain = 0;

    bool anyCurrent() const
    {
        return std::any_of(updates.begin(), updates.end(),
                           [](const ReadoutUpdate& update) { return update.current; });
    }
};

constexpr const char* kLine = "Cp1_tc";
constexpr int kIndex = 4;

// One readout on a line of its own, polled fast. The timeout is long beside
// a reply that comes at once, so a loaded machine cannot turn a good reply
// into a missed one.
std::unique_ptr<PortPoller> pollerFor(const FakeInstrument& fake, InstrumentProtocol protocol,
                                      const ReadoutConfig& readout, Heard& heard)
{
    PortConfig port;
    port.name = QString::fromLatin1(kLine);
    port.device = fake.path();
    port.protocol = protocol;
    port.pollMs = 100;
    port.timeoutMs = 1500;
    const QVector<PolledReadout> readouts{{kIndex, readout}};
    std::unique_ptr<PortPoller> poller;
    if (protocol == InstrumentProtocol::Ascii)
        poller = std::make_unique<AsciiPortPoller>(port, readouts);
    else
        poller = std::make_unique<ModbusPortPoller>(port, readouts);
    QObject::connect(poller.get(), &PortPoller::readoutsUpdated,
                     [&heard](const QVector<ReadoutUpdate>& updates) { heard.updates += updates; });
    QObject::connect(poller.get(), &PortPoller::missed,
                     [&heard](const QString& line, const QString& reason) {
                         QCOMPARE(line, QString::fromLatin1(kLine));
                         heard.missed << reason;
                     });
    QObject::connect(poller.get(), &PortPoller::answersAgain, [&heard](const QString& line) {
        QCOMPARE(line, QString::fromLatin1(kLine));
        ++heard.answersAgain;
    });
    return poller;
}

ReadoutConfig registerReadout(int unit, RegisterFunction function, int address, RegisterType type)
{
    ReadoutConfig readout;
    readout.name = QStringLiteral("F1_Edit_TC1");
    readout.port = QString::fromLatin1(kLine);
    readout.unit = unit;
    readout.function = function;
    readout.address = address;
    readout.type = type;
    return readout;
}

ReadoutConfig textReadout()
{
    ReadoutConfig readout;
    readout.name = QStringLiteral("F1_Edit_LV");
    readout.port = QString::fromLatin1(kLine);
    readout.request = QByteArrayLiteral("RD LV\r");
    return readout;
}

} // namespace

// The pollers by themselves, each against an instrument the test plays on a
// pseudo-terminal, replying with frames written out here.
class TestPortPollers : public QObject
{
    Q_OBJECT
private slots:
    void goodReplyIsCurrent_data();
    void goodReplyIsCurrent();
    void noValidReplyThenAnswersAgain_data();
    void noValidReplyThenAnswersAgain();
};

void TestPortPollers::goodReplyIsCurrent_data()
{
    QTest::addColumn<InstrumentProtocol>("protocol");
    QTest::addColumn<ReadoutConfig>("readout");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<double>("value");

    QTest::newRow("modbus holding register")
        << InstrumentProtocol::ModbusRtu
        << registerReadout(1, RegisterFunction::Holding, 10, RegisterType::UInt16)
        << hex("01 03 000A 0001 A408") << hex("01 03 02 0352 3949") << 850.0;

    ReadoutConfig scaled = registerReadout(7, RegisterFunction::Input, 0x100, RegisterType::Int16);
    scaled.scale = 0.1;
    QTest::newRow("modbus input register of unit 7, signed and scaled")
        << InstrumentProtocol::ModbusRtu << scaled << hex("07 04 0100 0001 3050")
        << hex("07 04 02 FF38 7112") << -20.0;

    ReadoutConfig lowFirst =
        registerReadout(1, RegisterFunction::Holding, 0x20, RegisterType::Float32);
    lowFirst.wordOrder = WordOrder::Little;
    QTest::newRow("modbus float over two registers, low word first")
        << InstrumentProtocol::ModbusRtu << lowFirst << hex("01 03 0020 0002 C5C1")
        << hex("01 03 04 0000 443E 48E3") << 760.0;

    QTest::newRow("ascii number inside the line")
        << InstrumentProtocol::Ascii << textReadout() << QByteArray("RD LV\r")
        << QByteArray("LV 7.60E+02 Torr\r\n") << 760.0;
}

void TestPortPollers::goodReplyIsCurrent()
{
    QFETCH(InstrumentProtocol, protocol);
    QFETCH(ReadoutConfig, readout);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(double, value);

    FakeInstrument fake(protocol);
    QVERIFY(!fake.path().isEmpty());
    fake.answerWith(reply);
    Heard heard;
    const std::unique_ptr<PortPoller> poller = pollerFor(fake, protocol, readout, heard);
    poller->start();

    QTRY_VERIFY_WITH_TIMEOUT(heard.updates.size() >= 3, kWaitMs);
    QCOMPARE(fake.requests().first(), request);
    for (const ReadoutUpdate& update : std::as_const(heard.updates)) {
        QCOMPARE(update.index, kIndex);
        QVERIFY(update.current);
        QCOMPARE(update.value, value);
    }
    QCOMPARE(heard.missed, QStringList());
    QCOMPARE(heard.answersAgain, 0);
}

void TestPortPollers::noValidReplyThenAnswersAgain_data()
{
    QTest::addColumn<InstrumentProtocol>("protocol");
    QTest::addColumn<QByteArray>("badReply");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("goodReply");
    QTest::addColumn<double>("value");

    // Register 10 of unit 1 holds 850 in the good reply.
    const QByteArray good850 = hex("01 03 02 0352 3949");
    QTest::newRow("modbus exception reply, illegal data address")
        << InstrumentProtocol::ModbusRtu << hex("01 83 02 C0F1")
        << QStringLiteral("Modbus exception 0x02") << good850 << 850.0;
    // Qt's client drops a frame whose CRC does not match and waits on.
    QTest::newRow("modbus reply with a wrong CRC")
        << InstrumentProtocol::ModbusRtu << hex("01 03 02 0352 3948") << QStringLiteral("timeout")
        << good850 << 850.0;
    QTest::newRow("modbus reply from another unit")
        << InstrumentProtocol::ModbusRtu << hex("02 03 02 0352 7D49") << QStringLiteral("timeout")
        << good850 << 850.0;
    QTest::newRow("modbus no reply") << InstrumentProtocol::ModbusRtu << QByteArray()
                                     << QStringLiteral("timeout") << good850 << 850.0;
    QTest::newRow("ascii line without a number")
        << InstrumentProtocol::Ascii << QByteArray("ERR\r")
        << QStringLiteral("no number in the reply") << QByteArray("7.60E+02\r") << 760.0;
    QTest::newRow("ascii no reply")
        << InstrumentProtocol::Ascii << QByteArray() << QStringLiteral("timeout")
        << QByteArray("7.60E+02\r") << 760.0;
}

void TestPortPollers::noValidReplyThenAnswersAgain()
{
    QFETCH(InstrumentProtocol, protocol);
    QFETCH(QByteArray, badReply);
    QFETCH(QString, reason);
    QFETCH(QByteArray, goodReply);
    QFETCH(double, value);

    FakeInstrument fake(protocol);
    QVERIFY(!fake.path().isEmpty());
    fake.answerWith(badReply);
    Heard heard;
    const ReadoutConfig readout =
        protocol == InstrumentProtocol::Ascii
            ? textReadout()
            : registerReadout(1, RegisterFunction::Holding, 10, RegisterType::UInt16);
    const std::unique_ptr<PortPoller> poller = pollerFor(fake, protocol, readout, heard);
    poller->start();

    // Two rounds, so the second shows the line still missing rather than a first-round state.
    QTRY_VERIFY_WITH_TIMEOUT(heard.updates.size() >= 2, kWaitMs);
    fake.answerWith(goodReply);
    QVERIFY(!heard.missed.isEmpty());
    for (const QString& told : std::as_const(heard.missed))
        QCOMPARE(told, reason);
    QVERIFY(!heard.anyCurrent());
    QCOMPARE(heard.answersAgain, 0);

    const qsizetype missing = heard.updates.size();
    QTRY_VERIFY_WITH_TIMEOUT(heard.answersAgain > 0, kWaitMs);
    // Told once, not on every good reply after it.
    QTRY_VERIFY_WITH_TIMEOUT(heard.updates.size() >= missing + 3, kWaitMs);
    QCOMPARE(heard.answersAgain, 1);
    QVERIFY(heard.updates.last().current);
    QCOMPARE(heard.updates.last().value, value);
}

QTEST_GUILESS_MAIN(TestPortPollers)
#include "tst_portpollers.moc"
