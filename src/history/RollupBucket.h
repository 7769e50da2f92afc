#pragma once

#include "core/Expected.h"
#include "history/ReadingTiers.h"

#include <algorithm>
#include <optional>

namespace zel {

// A readout's state within one bucket of a roll-up, as it will be written.
struct Bucket
{
    qint64 start = -1;
    std::optional<double> least;
    std::optional<double> greatest;
    std::optional<double> last;
    bool gap = false;
    bool dirty = false;

    void take(const std::optional<double>& value)
    {
        if (!value) {
            gap = true;
        } else {
            least = least ? std::min(*least, *value) : *value;
            greatest = greatest ? std::max(*greatest, *value) : *value;
        }
        last = value;
        dirty = true;
    }
};

// A bucket worked out anew from the readings, and the time of its last
// change (none: it has no change).
struct RebuiltBucket
{
    Bucket bucket;
    std::optional<qint64> lastChange;
};

// The bucket of ms from start, from both tiers: the value in force before
// it, then its changes in time order, as the writer folds them in order.
Expected<RebuiltBucket> rebuildBucket(const ReadoutTiers& readout, qint64 start, qint64 ms);

} // namespace zel
