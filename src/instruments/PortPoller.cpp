#include "PortPoller.h"

#include "core/Paths.h"
#include "core/instruments/InstrumentValues.h"
#include "core/time/Clock.h"
#include "instruments/LineTrace.h"
#include "instruments/SerialAccess.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <sys/ioctl.h>
#include <unistd.h>

namespace zel {

namespace {

QSerialPort::Parity parityOf(LineParity parity)
{
    switch (parity) {
    case LineParity::Even:
        return QSerialPort::EvenParity;
    case LineParity::Odd:
        return QSerialPort::OddParity;
    case LineParity::None:
        break;
    }
    return QSerialPort::NoParity;
}

// Three and a half characters at the line's speed, the pause that ends a
// frame on a serial line: bytes still coming in after that belong to
// another one.
int frameGapMs(const PortConfig& port)
{
    const int bits = 1 + port.dataBits + (port.parity == LineParity::None ? 0 : 1) + port.stopBits;
    const int baud = port.baud > 0 ? port.baud : 9600;
    return std::max(2, int(std::ceil(3.5 * bits * 1000.0 / baud)));
}

QString reasonOf(const Error& error)
{
    return error.reason.isEmpty() ? error.message : error.reason;
}

} // namespace

PortPoller::PortPoller(PortConfig port, QVector<PolledReadout> readouts, const Clock& clock,
                       const QString& traceDir, QObject* parent)
    : QObject(parent), m_port(std::move(port)), m_readouts(std::move(readouts)),
      m_readings(m_readouts.size()), m_clock(clock), m_serialPort(this)
{
    if (m_port.trace)
        m_trace = std::make_unique<LineTrace>(
            joinPath(traceDir, m_port.name + QStringLiteral(".trace")), clock);
    m_reply.reserve(512);

    m_pollTimer.setInterval(m_port.pollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &PortPoller::pollDue);
    // A coarse timer may end a wait up to 5 % early: a reply in time must
    // never be missed for that, nor a quiet line be cut short.
    m_replyTimer.setSingleShot(true);
    m_replyTimer.setTimerType(Qt::PreciseTimer);
    m_replyTimer.setInterval(m_port.timeoutMs);
    connect(&m_replyTimer, &QTimer::timeout, this, &PortPoller::replyTimedOut);
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_quietTimer, &QTimer::timeout, this, &PortPoller::drainEnded);
    m_reopenTimer.setSingleShot(true);
    m_reopenTimer.setInterval(kReopenMs);
    connect(&m_reopenTimer, &QTimer::timeout, this, &PortPoller::tryOpen);

    connect(&m_serialPort, &QSerialPort::readyRead, this, &PortPoller::bytesArrived);
    connect(&m_serialPort, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) {
                // A pulled adapter or a peer that ends shows as a failing read or write.
                if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                    error == QSerialPort::WriteError || error == QSerialPort::DeviceNotFoundError)
                    deviceLost();
            });
}

PortPoller::~PortPoller() = default;

void PortPoller::start()
{
    for (qsizetype i = 0; i < m_readouts.size(); ++i)
        m_readings[i].request = encodeRequest(m_readouts[i].config);
    m_since.start();
    tryOpen();
    m_pollTimer.start();
    startRound();
}

void PortPoller::tryOpen()
{
    if (m_open)
        return;
    const QString path = devicePath(m_port.device);
    m_serialPort.setPortName(path);
    m_serialPort.setBaudRate(m_port.baud);
    m_serialPort.setDataBits(m_port.dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
    m_serialPort.setParity(parityOf(m_port.parity));
    m_serialPort.setStopBits(m_port.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    m_serialPort.setFlowControl(QSerialPort::NoFlowControl);
    if (m_serialPort.open(QIODevice::ReadWrite)) {
        m_open = true;
        m_closedReason.clear();
        m_phase = Phase::Idle;
        if (m_trace)
            m_trace->note("opened", path);
        return;
    }
    const QString reason = cannotOpenReason(path, m_serialPort.errorString(),
                                            m_serialPort.error() == QSerialPort::PermissionError);
    if (m_trace && reason != m_closedReason)
        m_trace->note("closed", reason);
    m_closedReason = reason;
    noteError(Error{reason, reason});
    m_reopenTimer.start();
}

void PortPoller::closePort()
{
    if (!m_open)
        m_serialPort.close();
}

void PortPoller::deviceLost()
{
    if (!m_open)
        return;
    // The system's words for it (an ioctl that failed, ...) tell the
    // operator nothing more.
    m_closedReason = QStringLiteral("device gone");
    m_open = false;
    m_replyTimer.stop();
    m_quietTimer.stop();
    const Phase was = m_phase;
    m_phase = Phase::Idle;
    if (m_trace)
        m_trace->note("closed", m_closedReason);
    // A descriptor kept open makes the system give a re-plugged adapter
    // another name: let go of it, once the port's own signal has returned.
    QMetaObject::invokeMethod(this, &PortPoller::closePort, Qt::QueuedConnection);
    m_reopenTimer.start();
    noteError(Error{m_closedReason, m_closedReason});
    if (was == Phase::Awaiting) {
        m_lastReply = m_reply;
        decide(m_current, Error{m_closedReason, m_closedReason}, false);
    }
    if (was != Phase::Idle)
        QMetaObject::invokeMethod(this, &PortPoller::nextRequest, Qt::QueuedConnection);
}

void PortPoller::pollDue()
{
    // A round that outlasts the interval is followed at once by the next.
    if (m_roundUnderWay) {
        m_roundDue = true;
        return;
    }
    startRound();
}

void PortPoller::startRound()
{
    m_roundDue = false;
    m_roundUnderWay = true;
    m_next = 0;
    m_answeredInRound = false;
    m_roundReason.clear();
    ++m_counts.rounds;
    nextRequest();
}

void PortPoller::nextRequest()
{
    if (!m_roundUnderWay || m_phase == Phase::Awaiting)
        return;
    while (m_next < m_readouts.size()) {
        if (!m_open) {
            decide(m_next++, Error{m_closedReason, m_closedReason}, false);
            continue;
        }
        if (m_phase == Phase::Draining) {
            // A line that never falls quiet still has its rounds told.
            if (m_drainSince.elapsed() < qint64(m_port.timeoutMs) + m_port.settleMs)
                return;
            decide(m_next++,
                   Error{QStringLiteral("bytes kept coming for %1 ms").arg(m_drainSince.elapsed()),
                         QStringLiteral("line not quiet")},
                   false);
            continue;
        }
        // Input is thrown away before every request; bytes the system has
        // but the port has not read yet mean the line is not quiet yet.
        char buffer[512];
        qint64 n = 0;
        while ((n = m_serialPort.read(buffer, sizeof buffer)) > 0)
            throwAway(QByteArrayView(buffer, n));
        if (pendingInSystem() > 0) {
            startDrain(frameGapMs(m_port));
            return;
        }
        send(m_next++);
        return;
    }
    endRound();
}

void PortPoller::send(int position)
{
    const QByteArray& request = m_readings[position].request;
    m_current = position;
    m_phase = Phase::Awaiting;
    m_reply.resize(0);
    m_lastRequest = request;
    if (m_trace)
        m_trace->bytes("sent", request);
    m_replyTimer.start();
    if (!writeRequest(request))
        deviceLost();
}

bool PortPoller::writeRequest(const QByteArray& request)
{
    // Straight to the descriptor: the port's own write arms and disarms a
    // write notifier, which wakes the event loop twice more for every request.
    const ssize_t written =
        ::write(m_serialPort.handle(), request.constData(), size_t(request.size()));
    if (written == request.size())
        return true;
    if (written < 0 && errno != EAGAIN && errno != EINTR)
        return false;
    // A full output queue: the port writes the rest when the line takes it.
    const qsizetype rest = request.size() - std::max<qsizetype>(written, 0);
    return m_serialPort.write(request.constData() + request.size() - rest, rest) == rest;
}

void PortPoller::bytesArrived()
{
    if (!m_open)
        return;
    char buffer[512];
    qint64 n = 0;
    while ((n = m_serialPort.read(buffer, sizeof buffer)) > 0) {
        const QByteArrayView chunk(buffer, n);
        if (m_phase == Phase::Awaiting)
            m_reply.append(chunk);
        else
            throwAway(chunk);
    }
    if (m_phase == Phase::Draining) {
        // Quiet means quiet since the last byte.
        m_quietTimer.start(m_quietMs);
        if (m_roundUnderWay && m_drainSince.elapsed() >= qint64(m_port.timeoutMs) + m_port.settleMs)
            nextRequest();
        return;
    }
    if (m_phase != Phase::Awaiting || m_reply.isEmpty())
        return;

    ReplyFrame<double> frame =
        readReply(m_reply, m_readings[m_current].request, m_readouts[m_current].config);
    if (frame.kind == ReplyKind::Incomplete) {
        if (m_reply.size() <= kMaxReplyBytes)
            return;
        frame = {ReplyKind::Stray, m_reply.size(),
                 Error{QStringLiteral("%1 bytes without a reply").arg(m_reply.size()),
                       QStringLiteral("garbled reply")}};
    }
    m_replyTimer.stop();
    if (frame.kind == ReplyKind::Answer) {
        m_phase = Phase::Idle;
        m_lastReply = m_reply.left(frame.length);
        if (m_trace)
            m_trace->bytes("got", m_lastReply);
        throwAway(QByteArrayView(m_reply).sliced(frame.length));
        decide(m_current, frame.result, true);
        nextRequest();
        return;
    }
    m_lastReply = m_reply;
    throwAway(m_reply);
    decide(m_current, frame.result, false);
    startDrain(m_port.settleMs);
    nextRequest();
}

void PortPoller::replyTimedOut()
{
    if (m_phase != Phase::Awaiting)
        return;
    m_lastReply = m_reply;
    throwAway(m_reply);
    decide(m_current,
           Error{QStringLiteral("no reply within %1 ms").arg(m_port.timeoutMs),
                 QStringLiteral("timeout")},
           false);
    startDrain(m_port.settleMs);
    nextRequest();
}

void PortPoller::startDrain(int quietMs)
{
    m_phase = Phase::Draining;
    m_quietMs = std::max(quietMs, 1);
    m_drainSince.start();
    m_quietTimer.start(m_quietMs);
}

void PortPoller::drainEnded()
{
    if (m_phase != Phase::Draining)
        return;
    m_phase = Phase::Idle;
    nextRequest();
}

void PortPoller::throwAway(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    m_counts.discardedBytes += strayBytes(bytes);
    if (m_trace)
        m_trace->bytes("thrown away", bytes);
}

void PortPoller::decide(int position, const Expected<double>& result, bool answered)
{
    ++m_counts.requests;
    ++(answered ? m_counts.answers : m_counts.missed);
    m_answeredInRound = m_answeredInRound || answered;
    Reading& reading = m_readings[position];
    const ReadoutConfig& config = m_readouts[position].config;
    if (result && !(config.pressure && !(std::isfinite(*result) && *result > 0))) {
        reading.validAtMs = m_since.elapsed();
        reading.value = *result;
        reading.problem.clear();
        return;
    }
    // A pressure is above zero: anything else is no reading, never a value
    // drawn at the edge of a logarithmic axis.
    const Error error = result ? Error{QStringLiteral("%1 is no pressure").arg(*result),
                                       QStringLiteral("value out of range")}
                               : result.error();
    reading.problem = reasonOf(error);
    m_roundReason = reading.problem;
    // A closed line's every request would say the same: told once, when it closed.
    if (!m_open)
        return;
    noteError(error);
    if (m_trace)
        m_trace->note(answered ? "no value" : "missed", error.message);
}

void PortPoller::noteError(const Error& error)
{
    m_lastError = error.message.isEmpty() ? error.reason : error.message;
    m_lastErrorAt = m_clock.now();
}

void PortPoller::endRound()
{
    m_roundUnderWay = false;
    LineReport report;
    report.port = m_port.name;
    if (!m_open)
        report.state = LineState::Closed;
    else if (m_answeredInRound || m_readouts.isEmpty())
        report.state = LineState::Answering;
    else
        report.state = LineState::NotAnswering;
    if (report.state == LineState::Closed)
        report.reason = m_closedReason;
    else if (report.state == LineState::NotAnswering)
        report.reason = m_roundReason;
    report.counts = m_counts;
    report.lastError = m_lastError;
    report.lastErrorAt = m_lastErrorAt;
    report.lastRequest = m_lastRequest;
    report.lastReply = m_lastReply;
    report.updates.reserve(m_readouts.size());
    const qint64 now = m_since.elapsed();
    for (qsizetype i = 0; i < m_readouts.size(); ++i) {
        const Reading& reading = m_readings[i];
        const bool current =
            reading.validAtMs >= 0 && readingIsCurrent(now - reading.validAtMs, m_port.pollMs);
        report.updates.append({m_readouts[i].index, current, reading.value, reading.problem});
    }
    emit roundDone(report);
    if (m_roundDue)
        startRound();
}

qsizetype PortPoller::pendingInSystem() const
{
    int pending = 0;
    const int handle = m_serialPort.handle();
    if (handle < 0 || ::ioctl(handle, FIONREAD, &pending) != 0)
        return 0;
    return pending;
}

} // namespace zel
