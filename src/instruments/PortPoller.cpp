#include "PortPoller.h"

#include "core/Paths.h"
#include "core/instruments/InstrumentValues.h"
#include "core/time/Clock.h"
#include "instruments/LineTrace.h"
#include "instruments/SerialAccess.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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

QString reasonOf(const Error& error)
{
    return error.reason.isEmpty() ? error.message : error.reason;
}

int lateMarginMs(int mostLatenessMs)
{
    return std::max(PortPoller::kLateMarginMs, mostLatenessMs / 4);
}

} // namespace

PortPoller::PortPoller(PortConfig port, QVector<PolledReadout> readouts, const Clock& clock,
                       const QString& traceDir, QObject* parent)
    : QObject(parent), m_port(std::move(port)), m_readouts(std::move(readouts)),
      m_readings(m_readouts.size()), m_clock(clock), m_serialPort(this)
{
    if (m_port.guardMs <= 0)
        m_port.guardMs = frameGapMs(m_port);
    if (m_port.trace)
        m_trace =
            std::make_unique<LineTrace>(joinPath(traceDir, m_port.name + QStringLiteral(".trace")),
                                        clock, qint64(m_port.traceKb) * 1024);
    m_reply.reserve(512);
    m_responseMs.reserve(kResponseWindow);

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
    connect(&m_quietTimer, &QTimer::timeout, this, &PortPoller::quietTimeUp);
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
    m_requests = planRequests();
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
        // What the line held before it was opened answers nothing asked now.
        m_lastByteAtMs = now();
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
    m_miss = {};
    if (m_trace)
        m_trace->note("closed", m_closedReason);
    // A descriptor kept open makes the system give a re-plugged adapter
    // another name: let go of it, once the port's own signal has returned.
    QMetaObject::invokeMethod(this, &PortPoller::closePort, Qt::QueuedConnection);
    m_reopenTimer.start();
    noteError(Error{m_closedReason, m_closedReason});
    if (was == Phase::Awaiting || was == Phase::Guarding) {
        m_lastReply = m_reply;
        ++m_counts.missed;
        decideRequest(m_current, Error{m_closedReason, m_closedReason});
        advance();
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
    m_attempt = 0;
    m_heardInRound = false;
    m_roundReason.clear();
    m_roundStartMs = now();
    m_failureWaitMs = 0;
    ++m_counts.rounds;
    nextRequest();
}

void PortPoller::advance()
{
    ++m_next;
    m_attempt = 0;
}

void PortPoller::nextRequest()
{
    if (!m_roundUnderWay || m_phase == Phase::Awaiting || m_phase == Phase::Guarding)
        return;
    while (m_next < m_requests.size()) {
        if (!m_open) {
            decideRequest(m_next, Error{m_closedReason, m_closedReason});
            advance();
            continue;
        }
        if (m_phase == Phase::Draining) {
            // A line that never falls quiet still has its rounds told.
            if (!drainOverdue())
                return;
            const qint64 draining = now() - m_drainStartMs;
            decideRequest(m_next, Error{QStringLiteral("bytes kept coming for %1 ms").arg(draining),
                                        QStringLiteral("line not quiet")});
            advance();
            continue;
        }
        // Bytes the port or the system still holds, or one within the guard
        // time: the line is not quiet yet.
        readWaiting();
        if (pendingInSystem() > 0 ||
            (m_lastByteAtMs >= 0 && now() - m_lastByteAtMs < m_port.guardMs)) {
            startDrain(m_port.guardMs);
            return;
        }
        send(m_next);
        return;
    }
    endRound();
}

void PortPoller::send(int request)
{
    const QByteArray& bytes = m_requests[request].bytes;
    m_current = request;
    m_phase = Phase::Awaiting;
    m_reply.resize(0);
    m_echoPending = m_port.echo != EchoMode::No;
    // From now on a late reply cannot be told from this one's by its time
    // alone; only by a reply of this one's right behind it.
    m_followsMiss = m_miss.last && !m_miss.heard;
    m_miss.last = false;
    m_lastRequest = bytes;
    ++m_counts.requests;
    if (m_trace)
        m_trace->bytes("sent", bytes);
    m_sentAtMs = now();
    m_replyTimer.start();
    if (!writeRequest(bytes))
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
    readWaiting();
    switch (m_phase) {
    case Phase::Idle:
        return;
    case Phase::Draining:
        // Quiet means quiet since the last byte.
        armQuietTimer();
        if (m_roundUnderWay && drainOverdue())
            nextRequest();
        return;
    case Phase::Guarding:
        checkAfterReply();
        return;
    case Phase::Awaiting:
        examineReply();
        return;
    }
}

void PortPoller::readWaiting()
{
    char buffer[512];
    qint64 n = 0;
    while ((n = m_serialPort.read(buffer, sizeof buffer)) > 0)
        takeIn(QByteArrayView(buffer, n));
}

bool PortPoller::drainOverdue() const
{
    return now() - m_drainStartMs >= qint64(m_port.timeoutMs) + m_quietMs &&
           now() >= m_drainNotBeforeMs;
}

qint64 PortPoller::quietAtMs() const
{
    return std::max(m_lastByteAtMs, m_drainStartMs) + m_quietMs;
}

void PortPoller::takeIn(QByteArrayView chunk)
{
    m_lastByteAtMs = now();
    if (m_phase == Phase::Awaiting || m_phase == Phase::Guarding) {
        if (m_reply.isEmpty())
            m_firstByteAtMs = m_lastByteAtMs;
        m_reply.append(chunk);
        return;
    }
    heardLate();
    throwAway(chunk);
}

bool PortPoller::takeOffEcho()
{
    const QByteArray& request = m_requests[m_current].bytes;
    const qsizetype n = std::min(m_reply.size(), request.size());
    if (QByteArrayView(m_reply).first(n) != QByteArrayView(request).first(n)) {
        m_echoPending = false;
        if (m_port.echo == EchoMode::Yes) {
            m_replyTimer.stop();
            m_lastReply = m_reply;
            throwAway(m_reply);
            ++m_counts.missed;
            failed(Error{QStringLiteral("a reply without the copy of the request ahead of it"),
                         QStringLiteral("no echo")},
                   false);
            return false;
        }
        return true;
    }
    if (m_reply.size() < request.size())
        return false; // more of the copy to come
    m_echoPending = false;
    ++m_counts.echoes;
    if (m_trace)
        m_trace->bytes("echo", QByteArrayView(m_reply).first(request.size()));
    m_reply.remove(0, request.size());
    return !m_reply.isEmpty();
}

void PortPoller::examineReply()
{
    if (m_reply.isEmpty() || (m_echoPending && !takeOffEcho()))
        return;
    ReplyFrame<ReplyValues> frame = readReply(m_reply, m_requests[m_current]);
    if (frame.kind == ReplyKind::Incomplete) {
        if (m_reply.size() <= kMaxReplyBytes)
            return;
        frame = {ReplyKind::Stray, m_reply.size(),
                 Error{QStringLiteral("%1 bytes without a reply").arg(m_reply.size()),
                       QStringLiteral("garbled reply")}};
    }
    m_replyTimer.stop();
    if (frame.kind == ReplyKind::Stray) {
        m_lastReply = m_reply;
        throwAway(m_reply);
        ++m_counts.missed;
        failed(frame.result.error(), false);
        return;
    }
    m_frame = std::move(frame);
    m_phase = Phase::Guarding;
    checkAfterReply();
}

void PortPoller::checkAfterReply()
{
    const QByteArrayView after = QByteArrayView(m_reply).sliced(m_frame.length);
    // Line ends without end are no silence either.
    if (replyTail(after) < after.size() || m_reply.size() > kMaxReplyBytes) {
        outOfStep();
        return;
    }
    // Quiet means quiet since the last byte.
    m_quietTimer.start(m_port.guardMs);
}

void PortPoller::outOfStep()
{
    m_quietTimer.stop();
    m_lastReply = m_reply;
    throwAway(m_reply);
    ++m_counts.outOfStep;
    // Two replies in a row to the request sent right after a miss: the
    // first was the missed one's, come late.
    if (m_followsMiss && !m_miss.heard) {
        m_miss.heard = true;
        learnLateness(m_firstByteAtMs - m_miss.sentAtMs);
    }
    failed(Error{QStringLiteral("more bytes came right after the reply"),
                 QStringLiteral("out of step")},
           instrumentAnswered(m_frame.kind));
}

void PortPoller::acceptReply()
{
    m_phase = Phase::Idle;
    m_lastReply = m_reply;
    if (m_trace)
        m_trace->bytes("got", m_lastReply);
    const int responseMs = int(std::min<qint64>(m_lastByteAtMs - m_sentAtMs, INT_MAX));
    if (m_responseMs.size() < kResponseWindow)
        m_responseMs.append(responseMs);
    else
        m_responseMs[m_responseNext] = responseMs;
    m_responseNext = (m_responseNext + 1) % kResponseWindow;
    m_heardInRound = true;

    switch (m_frame.kind) {
    case ReplyKind::Answer:
        ++m_counts.answers;
        decideRequest(m_current, *m_frame.result);
        advance();
        break;
    case ReplyKind::Refused: {
        ++m_counts.exceptions;
        const QVector<LineRequest> parts = splitRefused(m_requests[m_current]);
        if (parts.isEmpty()) {
            noteError(m_frame.result.error());
            decideRequest(m_current, m_frame.result.error());
            advance();
            break;
        }
        // Asked again readout by readout, from this one on, for good.
        if (m_trace)
            m_trace->note("read one by one", m_frame.result.error().message);
        m_requests.remove(m_current);
        for (qsizetype i = 0; i < parts.size(); ++i)
            m_requests.insert(m_current + i, parts[i]);
        m_attempt = 0;
        break;
    }
    default:
        ++m_counts.missed;
        failed(m_frame.result.error(), true);
        return;
    }
    nextRequest();
}

void PortPoller::replyTimedOut()
{
    if (m_phase != Phase::Awaiting)
        return;
    m_lastReply = m_reply;
    throwAway(m_reply);
    ++m_counts.missed;
    // Whatever comes before the next request is this one's reply, late.
    m_miss = {m_sentAtMs, false, true};
    failed(Error{QStringLiteral("no reply within %1 ms").arg(m_port.timeoutMs),
                 QStringLiteral("timeout")},
           false);
}

void PortPoller::failed(const Error& error, bool answered)
{
    m_heardInRound = m_heardInRound || answered;
    noteError(error);
    if (m_trace)
        m_trace->note("missed", error.message);
    startDrain(m_port.settleMs);
    m_failureDrain = true;
    m_failedAtMs = m_sentAtMs;
    if (m_attempt < m_port.retries) {
        ++m_attempt;
    } else {
        decideRequest(m_current, error);
        advance();
    }
    nextRequest();
}

void PortPoller::startDrain(int quietMs)
{
    m_phase = Phase::Draining;
    m_quietMs = std::max(quietMs, 1);
    m_drainStartMs = now();
    // After a miss, past the latest this line has ever answered.
    m_drainNotBeforeMs = lateDeadline();
    m_failureDrain = false;
    armQuietTimer();
}

void PortPoller::armQuietTimer()
{
    const qint64 at = std::max(quietAtMs(), m_drainNotBeforeMs);
    m_quietTimer.start(int(std::clamp<qint64>(at - now(), 0, INT_MAX)));
}

void PortPoller::quietTimeUp()
{
    if (m_phase == Phase::Guarding) {
        if (pendingInSystem() > 0) {
            // Bytes came within the silence but wait unread: they are read
            // first, and either break it or (line ends) start it anew.
            m_serialPort.waitForReadyRead(0);
            if (m_phase == Phase::Guarding && !m_quietTimer.isActive())
                outOfStep();
            return;
        }
        acceptReply();
        return;
    }
    if (m_phase != Phase::Draining)
        return;
    // The timer may have been set before a later deadline was learned.
    if (now() < quietAtMs() || now() < m_drainNotBeforeMs) {
        armQuietTimer();
        return;
    }
    m_phase = Phase::Idle;
    if (m_failureDrain)
        m_failureWaitMs += now() - m_failedAtMs;
    m_failureDrain = false;
    nextRequest();
}

void PortPoller::heardLate()
{
    // With no request out, bytes after a miss can only be its reply.
    if (m_miss.sentAtMs < 0 || m_miss.heard ||
        now() - m_miss.sentAtMs > qint64(kMostLateTimeouts) * m_port.timeoutMs)
        return;
    m_miss.heard = true;
    learnLateness(now() - m_miss.sentAtMs);
    if (m_phase == Phase::Draining)
        m_drainNotBeforeMs = std::max(m_drainNotBeforeMs, lateDeadline());
}

void PortPoller::learnLateness(qint64 latenessMs)
{
    m_latenessMs = int(std::clamp<qint64>(latenessMs, 0, INT_MAX));
    m_mostLatenessMs = std::max(m_mostLatenessMs, m_latenessMs);
    ++m_counts.late;
    if (m_trace)
        m_trace->note("late", QStringLiteral("a reply %1 ms after its request").arg(m_latenessMs));
}

qint64 PortPoller::lateDeadline() const
{
    if (!m_miss.last || m_mostLatenessMs < 0)
        return 0;
    return m_miss.sentAtMs + m_mostLatenessMs + lateMarginMs(m_mostLatenessMs);
}

void PortPoller::throwAway(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    m_counts.discardedBytes += strayBytes(bytes);
    if (m_trace)
        m_trace->bytes("thrown away", bytes);
}

void PortPoller::decideRequest(int request, const ReplyValues& values)
{
    const QVector<int>& positions = m_requests[request].positions;
    for (qsizetype i = 0; i < positions.size(); ++i)
        decide(positions[i], values.value(i, Error{QStringLiteral("no value in the reply"),
                                                   QStringLiteral("short reply")}));
}

void PortPoller::decideRequest(int request, const Error& error)
{
    for (const int position : m_requests[request].positions)
        decide(position, error);
}

void PortPoller::decide(int position, const Expected<double>& result)
{
    Reading& reading = m_readings[position];
    const ReadoutConfig& config = m_readouts[position].config;
    if (result && !(config.pressure && !(std::isfinite(*result) && *result > 0))) {
        reading.validAtMs = now();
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
    if (!m_open || !result)
        return;
    noteError(error);
    if (m_trace)
        m_trace->note("no value", error.message);
}

void PortPoller::noteError(const Error& error)
{
    m_lastError = error.message.isEmpty() ? error.reason : error.message;
    m_lastErrorAt = m_clock.now();
}

LineTiming PortPoller::timing(qint64 roundMs, qint64 workMs) const
{
    LineTiming timing;
    if (!m_responseMs.isEmpty()) {
        QVector<int> sorted = m_responseMs;
        const auto middle = sorted.begin() + sorted.size() / 2;
        std::nth_element(sorted.begin(), middle, sorted.end());
        timing.responseMedianMs = *middle;
        timing.responseWorstMs = *std::max_element(m_responseMs.begin(), m_responseMs.end());
    }
    timing.roundMs = int(std::min<qint64>(roundMs, INT_MAX));
    timing.workMs = int(std::min<qint64>(workMs, INT_MAX));
    timing.latenessMs = m_latenessMs;
    timing.mostLatenessMs = m_mostLatenessMs;
    return timing;
}

void PortPoller::endRound()
{
    m_roundUnderWay = false;
    const qint64 roundMs = now() - m_roundStartMs;
    const qint64 workMs = std::max<qint64>(0, roundMs - m_failureWaitMs);
    LineReport report;
    report.port = m_port.name;
    if (!m_open)
        report.state = LineState::Closed;
    else if (m_heardInRound || m_readouts.isEmpty())
        report.state = LineState::Answering;
    else
        report.state = LineState::NotAnswering;
    if (report.state == LineState::Closed)
        report.reason = m_closedReason;
    else if (report.state == LineState::NotAnswering)
        report.reason = m_roundReason;
    report.counts = m_counts;
    report.timing = timing(roundMs, workMs);
    report.pollMs = m_port.pollMs;
    report.timeoutMs = m_port.timeoutMs;
    report.lastError = m_lastError;
    report.lastErrorAt = m_lastErrorAt;
    report.lastRequest = m_lastRequest;
    report.lastReply = m_lastReply;
    report.updates.reserve(m_readouts.size());
    // A reading holds for three of the line's rounds, however long a round
    // takes, so neither a slow line nor a round held up by a late reply
    // blanks good values; a line that stopped answering holds them only for
    // three rounds of what it needs when it answers.
    const qint64 roundOfLine =
        std::max<qint64>(m_port.pollMs, report.state == LineState::Answering ? roundMs : workMs);
    const qint64 at = now();
    for (qsizetype i = 0; i < m_readouts.size(); ++i) {
        const Reading& reading = m_readings[i];
        const bool current = reading.validAtMs >= 0 &&
                             readingIsCurrent(at - reading.validAtMs,
                                              int(std::min<qint64>(roundOfLine, INT_MAX / 4)));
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
