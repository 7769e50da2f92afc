/*
 * Works out one roll-up bucket from the stored changes: inForce gives the value carried in,
 * between gives the changes inside, and both go through Bucket::take in time order.
 */
#include "RollupBucket.h"

namespace zel {

Expected<RebuiltBucket> rebuildBucket(const ReadoutTiers& readout, qint64 start, qint64 ms)
{
    RebuiltBucket rebuilt;
    rebuilt.bucket.start = start;
    Expected<std::optional<TimedValue>> before = readout.inForce(start - 1);
    if (!before)
        return before.error();
    if (*before)
        rebuilt.bucket.take((*before)->value);
    // between leaves out its lower bound, hence the shift: start 1000 and ms 500 ask for (999,
    // 1499], which is 1000 to 1499.
    Expected<QVector<TimedValue>> changes = readout.between(start - 1, start + ms - 1);
    if (!changes)
        return changes.error();
    for (const TimedValue& change : *changes)
        rebuilt.bucket.take(change.value);
    if (!changes->isEmpty())
        rebuilt.lastChange = changes->last().t;
    return rebuilt;
}

} // namespace zel
