#include "PortPoller.h"

#include "core/instruments/InstrumentValues.h"

namespace zel {

PortPoller::PortPoller(PortConfig port, QVector<PolledReadout> readouts, QObject* parent)
    : QObject(parent), m_port(std::move(port)), m_readouts(std::move(readouts)),
      m_readings(m_readouts.size())
{
    m_pollTimer.setInterval(m_port.pollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &PortPoller::pollDue);
    m_reopenTimer.setSingleShot(true);
    m_reopenTimer.setInterval(kReopenMs);
    connect(&m_reopenTimer, &QTimer::timeout, this, &PortPoller::tryOpen);
}

void PortPoller::start()
{
    m_since.start();
    tryOpen();
    m_pollTimer.start();
    startRound();
}

QString PortPoller::openFailure(const QString& reason, bool permissionDenied)
{
    if (permissionDenied)
        return QStringLiteral("cannot open: %1; the user must be in the dialout group").arg(reason);
    return QStringLiteral("cannot open: %1").arg(reason);
}

void PortPoller::tryOpen()
{
    if (m_open)
        return;
    QString reason;
    if (openDevice(reason)) {
        m_open = true;
        m_closedReason.clear();
        return;
    }
    m_closedReason = reason;
    m_reopenTimer.start();
}

void PortPoller::deviceLost(const QString& reason)
{
    if (!m_open)
        return;
    // A descriptor kept open makes the system give a re-plugged adapter
    // another name: let go of it now.
    closeDevice();
    m_open = false;
    m_closedReason = QStringLiteral("device gone: %1").arg(reason);
    m_reopenTimer.start();
    if (m_awaiting)
        requestDone(m_serial, Error{m_closedReason, m_closedReason});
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
    nextRequest();
}

void PortPoller::nextRequest()
{
    while (m_next < m_readouts.size()) {
        const int position = m_next++;
        ++m_serial;
        if (m_open) {
            m_awaiting = true;
            sendRequest(m_readouts[position]);
            return;
        }
        record(position, Error{m_closedReason, m_closedReason});
    }
    m_roundUnderWay = false;
    LineReport report;
    report.port = m_port.name;
    report.state = !m_open ? LineState::Closed
                           : (m_missing ? LineState::NotAnswering : LineState::Answering);
    report.reason = m_missing ? m_lastReason : QString();
    report.updates = m_updates;
    emit roundDone(report);
    m_updates.clear();
    if (m_roundDue)
        startRound();
}

void PortPoller::requestDone(int serial, const Expected<double>& result)
{
    if (!m_awaiting || serial != m_serial)
        return;
    // The serial is spent: whatever else arrives for this request is late.
    m_awaiting = false;
    ++m_serial;
    record(m_next - 1, result);
    // Queued, so a device that fails at once cannot recurse round after round.
    QMetaObject::invokeMethod(this, &PortPoller::nextRequest, Qt::QueuedConnection);
}

void PortPoller::record(int position, const Expected<double>& result)
{
    ++m_requestsDone;
    const PolledReadout& readout = m_readouts[position];
    Reading& reading = m_readings[position];
    const qint64 now = m_since.elapsed();
    if (result) {
        reading.validAtMs = now;
        reading.value = *result;
        m_missing = false;
    } else {
        m_missing = true;
        m_lastReason = result.error().reason.isEmpty() ? result.error().message
                                                      : result.error().reason;
    }
    const bool current =
        reading.validAtMs >= 0 && readingIsCurrent(now - reading.validAtMs, m_port.pollMs);
    m_updates.append({readout.index, current, reading.value});
}

} // namespace zel
