#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVector>

namespace zel {

// A readout's state after a poll round.
struct ReadoutUpdate
{
    int index = 0;        // the readout's place in the site file's list of readouts
    bool current = false; // it has a reading no older than three rounds
    double value = 0;     // that reading, when current
    // Why this round's request gave no value ("no number in the reply",
    // "value out of range", "Modbus exception 0x02", "timeout", ...);
    // empty when it gave one.
    QString problem;
};

// Whether a line answers: it does when at least one request of the round
// had a reply that answers it (even one without a usable value).
enum class LineState
{
    Answering,
    NotAnswering, // open, but no request of the round was answered
    Closed,       // the device cannot be opened or went away
};

// Running totals of a line since it started. Every request sent ends as
// exactly one of answers, exceptions, missed and outOfStep.
struct LineCounts
{
    qint64 rounds = 0;
    qint64 requests = 0;       // sent, retries included
    qint64 answers = 0;        // valid replies to their request
    qint64 exceptions = 0;     // the unit's refusal (Modbus exception replies)
    qint64 missed = 0;         // no reply in time, or a damaged one
    qint64 outOfStep = 0;      // replies thrown away for bytes right after them
    qint64 echoes = 0;         // copies of the request taken off before the reply
    qint64 late = 0;           // replies that came after their request was given up
    qint64 discardedBytes = 0; // late or stray bytes thrown away
};

// How long a line's exchanges take, in ms; -1: not known yet.
struct LineTiming
{
    int responseMedianMs = -1; // of the latest answers
    int responseWorstMs = -1;  // of the same
    int roundMs = -1;          // the last round, waits after failures included
    int workMs = -1;           // the same without those waits: what the line needs
    int latenessMs = -1;       // the latest late reply, from its request
    int mostLatenessMs = -1;   // the latest any reply came: what the line waits after a miss
};

// What a poller tells after every round: the line's state, its totals and
// the latest exchange for troubleshooting, and the state of each readout.
struct LineReport
{
    QString port;
    LineState state = LineState::Answering;
    QString reason; // why the line is not answering or closed; empty while answering
    LineCounts counts;
    LineTiming timing;
    int pollMs = 0; // the line's settings, for what is told of its timing
    int timeoutMs = 0;
    QString lastError; // empty: none yet
    QDateTime lastErrorAt;
    QByteArray lastRequest;
    QByteArray lastReply; // the bytes taken for the last request, whole or not
    QVector<ReadoutUpdate> updates;
};

} // namespace zel

Q_DECLARE_METATYPE(zel::LineReport)
