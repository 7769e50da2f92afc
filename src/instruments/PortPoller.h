#pragma once

#include "core/instruments/InstrumentConfig.h"
#include "core/instruments/RegisterBlocks.h"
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

// One request of a line and the readouts its reply gives values to.
struct LineRequest
{
    QByteArray bytes;
    QVector<int> positions; // the readouts' places on the line
    RegisterBlock block;    // Modbus: the registers asked for
};

// A value for each readout a reply serves, in the request's order.
using ReplyValues = QVector<Expected<double>>;

// Polls one serial line, on the I/O thread: a round of requests every poll
// interval, one request at a time, each ended by its reply or its timeout.
// A value is taken only from a reply that can be nothing but the answer to
// the request just sent:
// - a request goes out only after the line has been quiet for the guard
//   time, and a reply counts only once the line has stayed quiet that long
//   after it; bytes inside that time mean the line is out of step, and the
//   reply is thrown away;
// - a copy of the request ahead of the reply (an echoing adapter) is taken off;
// - after a missed, damaged or thrown-away reply nothing is sent until the
//   line has been quiet for the settle time and, after a miss, until the
//   latest the line has ever answered has passed, with a margin, so a late
//   reply never meets a later request.
// A line that cannot be opened is tried again every 5 s; a device that goes
// away is closed at once, so that it comes back under the same name. The
// protocol (text lines, Modbus RTU) says what a request and a reply are;
// the rest is here.
class PortPoller : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReopenMs = 5000;
    // Replies are short; more than this without one is no reply at all.
    static constexpr qsizetype kMaxReplyBytes = 4096;
    // The answers whose response times the median and the worst are of.
    static constexpr int kResponseWindow = 100;
    // The least wait past the latest a line has answered; a quarter of it
    // when that is more, since an instrument late once is seldom late by
    // exactly as much again.
    static constexpr int kLateMarginMs = 50;
    // Bytes later than this many timeouts after a miss are no reply to it.
    static constexpr int kMostLateTimeouts = 10;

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
    const QVector<PolledReadout>& readouts() const { return m_readouts; }
    // The requests that read every readout of the line; made once, at start.
    virtual QVector<LineRequest> planRequests() const = 0;
    // What the bytes received since the request (an echo taken off) make of
    // its reply: on an answer, a value for each readout it serves.
    virtual ReplyFrame<ReplyValues> readReply(QByteArrayView received,
                                              const LineRequest& request) const = 0;
    // Of the bytes right after a whole reply, how many still belong to it.
    virtual qsizetype replyTail(QByteArrayView) const { return 0; }
    // Of bytes thrown away, how many were stray.
    virtual qsizetype strayBytes(QByteArrayView bytes) const { return bytes.size(); }
    // The requests that take the place of one the instrument refused as a
    // whole, so that one readout it lacks does not cost the others their
    // values; none: the refusal stands.
    virtual QVector<LineRequest> splitRefused(const LineRequest&) const { return {}; }

private:
    enum class Phase
    {
        Idle,
        Awaiting, // a request is out
        Guarding, // a whole reply came: it counts once the line stays quiet
        Draining, // nothing is sent until the line is quiet
    };

    struct Reading
    {
        qint64 validAtMs = -1;
        double value = 0;
        QString problem; // this round's
    };

    // The latest request given up for want of a reply, whose reply may still come.
    struct Miss
    {
        qint64 sentAtMs = -1; // -1: none
        bool heard = false;   // its late reply, or what stood for it, came
        bool last = false;    // nothing has been sent since
    };

    void tryOpen();
    void closePort();
    void deviceLost();
    void pollDue();
    void startRound();
    void nextRequest();
    void advance();
    void send(int request);
    bool writeRequest(const QByteArray& request);
    void bytesArrived();
    // Everything the port holds, taken in as the phase says.
    void readWaiting();
    void takeIn(QByteArrayView chunk);
    // A line that never falls quiet: its drain has lasted a timeout and the
    // silence asked for, so the round goes on without it.
    bool drainOverdue() const;
    qint64 quietAtMs() const;
    void examineReply();
    bool takeOffEcho();
    void checkAfterReply();
    void acceptReply();
    void outOfStep();
    void replyTimedOut();
    void failed(const Error& error, bool answered);
    void startDrain(int quietMs);
    void quietTimeUp();
    void armQuietTimer();
    void heardLate();
    void learnLateness(qint64 latenessMs);
    qint64 lateDeadline() const;
    void throwAway(QByteArrayView bytes);
    void decideRequest(int request, const ReplyValues& values);
    void decideRequest(int request, const Error& error);
    void decide(int position, const Expected<double>& result);
    void endRound();
    void noteError(const Error& error);
    LineTiming timing(qint64 roundMs, qint64 workMs) const;
    qsizetype pendingInSystem() const;
    qint64 now() const { return m_since.elapsed(); }

    PortConfig m_port;
    QVector<PolledReadout> m_readouts;
    QVector<LineRequest> m_requests;
    QVector<Reading> m_readings; // by place on the line
    const Clock& m_clock;
    std::unique_ptr<LineTrace> m_trace;
    QSerialPort m_serialPort;
    QTimer m_pollTimer;
    QTimer m_replyTimer;
    QTimer m_quietTimer;
    QTimer m_reopenTimer;
    QElapsedTimer m_since;
    bool m_open = false;
    QString m_closedReason;

    Phase m_phase = Phase::Idle;
    int m_current = -1; // the request out
    qint64 m_sentAtMs = 0;
    qint64 m_lastByteAtMs = -1;
    QByteArray m_reply;
    bool m_echoPending = false;
    ReplyFrame<ReplyValues> m_frame; // the reply held while the line must stay quiet
    int m_quietMs = 0;               // Draining: the silence asked for
    qint64 m_drainStartMs = 0;
    qint64 m_drainNotBeforeMs = 0;
    bool m_failureDrain = false; // the drain follows a failed request
    qint64 m_failedAtMs = 0;     // when that request went out
    Miss m_miss;
    bool m_followsMiss = false; // the request out was sent right after a miss
    qint64 m_firstByteAtMs = 0; // of the reply under way

    bool m_roundUnderWay = false;
    bool m_roundDue = false;
    int m_next = 0;    // the request of the round to send next
    int m_attempt = 0; // retries of it so far
    bool m_heardInRound = false;
    QString m_roundReason;
    qint64 m_roundStartMs = 0;
    qint64 m_failureWaitMs = 0; // of the round, spent on failed requests

    LineCounts m_counts;
    QVector<int> m_responseMs; // a ring of the latest answers' response times
    int m_responseNext = 0;
    int m_latenessMs = -1;
    int m_mostLatenessMs = -1;
    QString m_lastError;
    QDateTime m_lastErrorAt;
    QByteArray m_lastRequest;
    QByteArray m_lastReply;
};

} // namespace zel
