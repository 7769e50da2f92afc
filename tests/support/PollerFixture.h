#pragma once

// An instrument a test plays at the far end of a pseudo-terminal, and the
// pollers' settings and reports around it.

#include "instruments/AsciiPortPoller.h"
#include "instruments/ModbusPortPoller.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace zel::test {

inline constexpr int kWaitMs = 30000;

// Frames written out byte by byte, CRC included, so a fault in the poller's
// framing cannot hide behind the same fault in the test.
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Milliseconds since the test began, for the fake's record of the line.
inline qint64 sinceStart()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// What the instrument puts on the line for one request: bytes after a
// delay, counted from the request or, for an instrument that does one
// thing at a time, from its previous write.
struct Write
{
    QByteArray bytes;
    int afterMs = 0;
};

// The instrument's end of a pseudo-terminal, played by the test: each
// request it knows is answered with its reply, at once or after a delay;
// any other request goes unanswered. A script may say instead what goes
// on the line for each request. A busy instrument (sequential) takes the
// next request only once everything for the last one is written, as a
// real instrument does; otherwise every write has a timer of its own.
class FakeInstrument : public QObject
{
public:
    using Script = std::function<QList<Write>(const QByteArray& request, int n)>;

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
    ~FakeInstrument() override { hangUp(); }

    QString path() const { return m_path; }
    void answer(const QByteArray& request, const QByteArray& reply, int delayMs = 0)
    {
        m_replies.insert(request, {reply, delayMs});
    }
    void play(Script script, bool sequential)
    {
        m_script = std::move(script);
        m_sequential = sequential;
    }
    const QList<QByteArray>& requests() const { return m_requests; }
    // When each request was read, and when the instrument last wrote.
    const QList<qint64>& requestTimes() const { return m_requestTimes; }
    // When the instrument last wrote anything for request n or one before it.
    qint64 lastWriteUpTo(int n) const
    {
        qint64 last = -1;
        for (const auto& [at, request] : m_writes) {
            if (request <= n)
                last = std::max(last, at);
        }
        return last;
    }

    // The instrument's end closes: on the poller's end the device is gone.
    // (The terminal's side is held open until then, so the poller closing
    // and opening it never ends the line by itself.)
    void hangUp()
    {
        delete m_notifier;
        m_notifier = nullptr;
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        m_master = m_slave = -1;
    }

private:
    struct Reply
    {
        QByteArray bytes;
        int delayMs = 0;
    };

    void take()
    {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_pending.append(buffer, n);
        }
        handleRequests();
    }

    void handleRequests()
    {
        while (!(m_sequential && m_busy)) {
            // A Modbus read request is always eight bytes; a text request ends with CR.
            const qsizetype end = m_protocol == InstrumentProtocol::ModbusRtu
                                      ? (m_pending.size() >= 8 ? 8 : -1)
                                      : m_pending.indexOf('\r') + 1;
            if (end <= 0)
                return;
            const QByteArray request = m_pending.left(end);
            m_pending.remove(0, end);
            const int n = int(m_requests.size());
            m_requests.append(request);
            m_requestTimes.append(sinceStart());
            QList<Write> writes;
            if (m_script) {
                writes = m_script(request, n);
            } else if (const auto reply = m_replies.constFind(request);
                       reply != m_replies.constEnd()) {
                writes = {{reply->bytes, reply->delayMs}};
            }
            if (m_sequential) {
                m_busy = !writes.isEmpty();
                playInTurn(writes, n);
                continue;
            }
            for (const Write& w : std::as_const(writes)) {
                if (w.afterMs == 0)
                    write(w.bytes, n);
                else
                    QTimer::singleShot(w.afterMs, Qt::PreciseTimer, this,
                                       [this, bytes = w.bytes, n] { write(bytes, n); });
            }
        }
    }

    void playInTurn(QList<Write> writes, int n)
    {
        if (writes.isEmpty()) {
            m_busy = false;
            handleRequests();
            return;
        }
        const Write next = writes.takeFirst();
        const auto writeAndGoOn = [this, next, writes, n] {
            write(next.bytes, n);
            playInTurn(writes, n);
        };
        if (next.afterMs == 0)
            writeAndGoOn();
        else
            QTimer::singleShot(next.afterMs, Qt::PreciseTimer, this, writeAndGoOn);
    }

    void write(const QByteArray& bytes, int n)
    {
        // One write: the bytes reach the other end in one piece, as a
        // frame on a serial line does.
        if (m_master >= 0 &&
            ::write(m_master, bytes.constData(), size_t(bytes.size())) != bytes.size())
            qWarning("the fake instrument could not write its whole reply");
        m_writes.append({sinceStart(), n});
    }

    InstrumentProtocol m_protocol;
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
    QHash<QByteArray, Reply> m_replies;
    Script m_script;
    bool m_sequential = false;
    bool m_busy = false;
    QList<QByteArray> m_requests;
    QList<qint64> m_requestTimes;
    QList<std::pair<qint64, int>> m_writes; // when, for which request
};

inline constexpr const char* kLine = "Cp1_tc";
// The readouts' places in the site file's list, apart from their places on the line.
inline constexpr int kFirst = 4;
inline constexpr int kSecond = 9;

struct Timing
{
    int pollMs = 100;
    int timeoutMs = 1500;
    int settleMs = 300;
    int guardMs = 0; // 0: the line's own, from its speed
    EchoMode echo = EchoMode::Auto;
    int retries = 0;
    // Readouts of neighbouring registers share a request only where a test asks.
    bool group = false;
};

inline PortConfig lineOn(const QString& device, InstrumentProtocol protocol, const Timing& timing)
{
    PortConfig port;
    port.name = QString::fromLatin1(kLine);
    port.device = device;
    port.protocol = protocol;
    port.pollMs = timing.pollMs;
    port.timeoutMs = timing.timeoutMs;
    port.settleMs = timing.settleMs;
    port.guardMs = timing.guardMs > 0 ? timing.guardMs : frameGapMs(port);
    port.echo = timing.echo;
    port.retries = timing.retries;
    port.group = timing.group;
    return port;
}

// The reports a poller gave, in order.
struct Heard
{
    QList<LineReport> reports;

    const LineReport& last() const { return reports.last(); }
    int currentCount(int index) const
    {
        return int(std::count_if(reports.begin(), reports.end(), [index](const LineReport& r) {
            return std::any_of(r.updates.begin(), r.updates.end(), [index](const ReadoutUpdate& u) {
                return u.index == index && u.current;
            });
        }));
    }
};

inline std::unique_ptr<PortPoller> pollerFor(const PortConfig& port,
                                             const QVector<PolledReadout>& readouts,
                                             const Clock& clock, Heard& heard,
                                             const QString& traceDir = QString())
{
    std::unique_ptr<PortPoller> poller;
    if (port.protocol == InstrumentProtocol::Ascii)
        poller = std::make_unique<AsciiPortPoller>(port, readouts, clock, traceDir);
    else
        poller = std::make_unique<ModbusPortPoller>(port, readouts, clock, traceDir);
    QObject::connect(poller.get(), &PortPoller::roundDone,
                     [&heard](const LineReport& report) { heard.reports << report; });
    return poller;
}

inline ReadoutConfig registerReadout(int unit, RegisterFunction function, int address,
                                     RegisterType type)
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

inline ReadoutConfig textReadout(const QByteArray& request)
{
    ReadoutConfig readout;
    readout.name = QStringLiteral("F1_Edit_LV");
    readout.port = QString::fromLatin1(kLine);
    readout.request = request;
    return readout;
}

inline ReadoutConfig pressure(ReadoutConfig readout)
{
    readout.pressure = true;
    return readout;
}

inline const ReadoutUpdate* updateOf(const LineReport& report, int index)
{
    for (const ReadoutUpdate& update : report.updates) {
        if (update.index == index)
            return &update;
    }
    return nullptr;
}

inline QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// CRC-16/Modbus worked out bit by bit, apart from the console's table.
inline QByteArray withCrc(QByteArray frame)
{
    quint16 crc = 0xFFFF;
    for (const char byte : std::as_const(frame)) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

// Five readouts on one line whose every reply carries a value no other
// request got: 1000 times the readout's place plus the request's number.
// Text replies name their readout by a letter ("RB 2007"), so that the
// first number in a line is the value.
struct TracedReadouts
{
    static constexpr int kCount = 5;
    static constexpr int kIndexBase = 20; // their places in the site file's list

    InstrumentProtocol protocol;

    QVector<PolledReadout> readouts() const
    {
        QVector<PolledReadout> all;
        for (int i = 0; i < kCount; ++i) {
            ReadoutConfig readout =
                protocol == InstrumentProtocol::Ascii
                    ? textReadout(QByteArrayLiteral("RD R") + char('A' + i) + '\r')
                    : registerReadout(1, RegisterFunction::Holding, 10 * (i + 1),
                                      RegisterType::UInt16);
            all.append({kIndexBase + i, readout});
        }
        return all;
    }
    // Which readout a request asks for; -1: none of them.
    int readoutOf(const QByteArray& request) const
    {
        if (protocol == InstrumentProtocol::Ascii)
            return request.startsWith("RD R") ? request.at(4) - 'A' : -1;
        return request.size() == 8 ? quint8(request.at(3)) / 10 - 1 : -1;
    }
    static int valueFor(int readout, int n) { return 1000 * (readout + 1) + n % 1000; }
    QByteArray replyWith(int readout, int value) const
    {
        if (protocol == InstrumentProtocol::Ascii)
            return QByteArrayLiteral("R") + char('A' + readout) + ' ' + QByteArray::number(value) +
                   "\r\n";
        QByteArray frame = hex("01 03 02");
        frame.append(char(value >> 8));
        frame.append(char(value & 0xFF));
        return withCrc(frame);
    }
};

// How an instrument or the line between spoils some of its replies.
enum class Spoil
{
    None,
    Echo,     // every request handed back ahead of its reply
    Twice,    // the reply again, ms after it
    Noise,    // a line without a number, ms ahead of the reply
    Trailing, // bytes without a line end, ms after the reply
    Late,     // the reply ms late
};

} // namespace zel::test

Q_DECLARE_METATYPE(zel::test::Spoil)
Q_DECLARE_METATYPE(zel::test::Timing)
