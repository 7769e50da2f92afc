#pragma once

#include "core/instruments/InstrumentConfig.h"
#include "core/instruments/ReplyFrame.h"
#include "instruments/LineReport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QTimer>
#include <QVector>

#include <memory>

namespace zel {

class Clock;
class LineTrace;

// One readout as its port polls it: its place in the site file's list and
// what it asks for.
struct PolledReadout
{
    int index = 0;
    ReadoutConfig config;
};

// Polls one serial line, on the I/O thread: a round of requests every poll
// interval, one request at a time, each ended by its reply or its timeout.
// A value is taken only from a reply that answers the request just sent:
// input is thrown away before every request, and after a missed reply (a
// timeout, or bytes that do not answer) nothing is sent until the line has
// been quiet for the settle time, so a late reply never meets a later
// request. A line that cannot be opened is tried again every 5 s; a device
// that goes away is closed at once, so that it comes back under the same
// name. The protocol (text lines, Modbus RTU) says what a request and a
// reply are; the rest is here.
class PortPoller : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReopenMs = 5000;
    // Replies are short; more than this without one is no reply at all.
    static constexpr qsizetype kMaxReplyBytes = 4096;

    // traceDir: where <line>.trace goes when the line is traced.
    PortPoller(PortConfig port, QVector<PolledReadout> readouts, const Clock& clock,
               const QString& traceDir, QObject* parent = nullptr);
    ~PortPoller() override;

    void start();
    const PortConfig& port() const { return m_port; }

signals:
    // After every round: the line and all its readouts in one report, so the
    // window takes a line in one pass rather than readout by readout.
    void roundDone(const zel::LineReport& report);

protected:
    // The bytes that ask for a readout; made once, at start.
    virtual QByteArray encodeRequest(const ReadoutConfig& readout) const = 0;
    // What the bytes received since the request make of its reply.
    virtual ReplyFrame<double> readReply(QByteArrayView received, QByteArrayView request,
                                         const ReadoutConfig& readout) const = 0;
    // Of bytes thrown away, how many were stray.
    virtual qsizetype strayBytes(QByteArrayView bytes) const { return bytes.size(); }

private:
    enum class Phase
    {
        Idle,
        Awaiting, // a request is out
        Draining, // nothing is sent until the line is quiet
    };

    struct Reading
    {
        QByteArray request;
        qint64 validAtMs = -1;
        double value = 0;
        QString problem; // this round's
    };

    void tryOpen();
    void closePort();
    void deviceLost();
    void pollDue();
    void startRound();
    void nextRequest();
    void send(int position);
    bool writeRequest(const QByteArray& request);
    void bytesArrived();
    void replyTimedOut();
    void startDrain(int quietMs);
    void drainEnded();
    void throwAway(QByteArrayView bytes);
    void decide(int position, const Expected<double>& result, bool answered);
    void endRound();
    void noteError(const Error& error);
    qsizetype pendingInSystem() const;

    PortConfig m_port;
    QVector<PolledReadout> m_readouts;
    QVector<Reading> m_readings;
    const Clock& m_clock;
    std::unique_ptr<LineTrace> m_trace;
    QSerialPort m_serialPort;
    QTimer m_pollTimer;
    QTimer m_replyTimer;
    QTimer m_quietTimer;
    QTimer m_reopenTimer;
    QElapsedTimer m_since;
    QElapsedTimer m_drainSince;
    bool m_open = false;
    QString m_closedReason;
    Phase m_phase = Phase::Idle;
    int m_quietMs = 0;
    int m_current = -1; // the readout whose request is out
    QByteArray m_reply;
    bool m_roundUnderWay = false;
    bool m_roundDue = false;
    int m_next = 0;
    bool m_answeredInRound = false;
    QString m_roundReason;
    LineCounts m_counts;
    QString m_lastError;
    QDateTime m_lastErrorAt;
    QByteArray m_lastRequest;
    QByteArray m_lastReply;
};

} // namespace zel
