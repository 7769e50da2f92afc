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
    bool current = false; // it has a reading no older than three polls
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

// Running totals of a line since it started.
struct LineCounts
{
    qint64 rounds = 0;
    qint64 requests = 0;
    qint64 answers = 0;        // replies that answered their request
    qint64 missed = 0;         // requests without such a reply
    qint64 discardedBytes = 0; // late or stray bytes thrown away
};

// What a poller tells after every round: the line's state, its totals and
// the latest exchange for troubleshooting, and the state of each readout.
struct LineReport
{
    QString port;
    LineState state = LineState::Answering;
    QString reason; // why the line is not answering or closed; empty while answering
    LineCounts counts;
    QString lastError; // empty: none yet
    QDateTime lastErrorAt;
    QByteArray lastRequest;
    QByteArray lastReply; // the bytes taken for the last request, whole or not
    QVector<ReadoutUpdate> updates;
};

} // namespace zel

Q_DECLARE_METATYPE(zel::LineReport)
