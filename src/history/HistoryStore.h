#pragma once

#include "core/Expected.h"
#include "core/history/HistoryRecords.h"

#include <QString>

#include <memory>
#include <optional>

namespace zel {

// What the local store holds for the plant's server and has not yet sent,
// in the order it was written.
struct Outbox
{
    qint64 firstSeq = 0;
    qint64 lastSeq = 0; // 0: nothing waits
    HistoryBatch batch;
    bool isEmpty() const { return lastSeq == 0; }
};

// What one prune step did.
struct PruneOutcome
{
    int removed = 0;
    // Readouts left as they were, a packed block of theirs being unreadable
    // (or their rows failing otherwise): the first one's error and how many.
    // Everything else of the step was pruned all the same.
    std::optional<Error> skipped;
    int skippedReadouts = 0;
};

// The console's own history: an SQLite file (WAL) with the readings and
// events tables other tools query (readings holds the recent days; older
// ones are packed, one block per readout and hour), the roll-ups the History window draws
// long spans from, and, when a plant's server is configured, the outbox of
// what it has not yet received. One store per thread: each has its own
// connection.
class HistoryStore
{
public:
    // Opens the file, making it and its tables when new. keepOutbox: every
    // appended row is also kept for the plant's server until dropped.
    static Expected<std::unique_ptr<HistoryStore>> open(const QString& path, bool keepOutbox);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // All of it or nothing, in one transaction.
    Expected<void> append(const HistoryBatch& batch);
    // Removes about maxRows of what is older than cutoff (readings of both
    // tiers, events and roll-ups; a packed block goes whole), so that no
    // lock is held long; the value in force at the cutoff stays. Returns how
    // many went, and the readouts it had to leave.
    Expected<PruneOutcome> pruneStep(qint64 cutoffMs, int maxRows);
    // Moves the plain readings of whole hours that ended by cutoff into
    // packed blocks, oldest readout-hour first, until about maxRows moved
    // (an hour is never split); returns how many (0: nothing left).
    Expected<int> packStep(qint64 cutoffMs, int maxRows);

    // A random name given to the file when it is made: the plant's server
    // counts what it received per console and store, so a store made anew
    // never has its rows taken for ones already sent.
    QString storeId() const;
    Expected<Outbox> outbox(int maxRows) const;
    Expected<void> dropOutbox(qint64 upToSeq);
    Expected<qint64> outboxSize() const;

    QString path() const;

private:
    struct Private;
    explicit HistoryStore(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace zel
