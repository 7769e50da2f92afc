#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QVector>

#include <optional>

namespace zel {

// One readout's value from t on, as a packed block holds it.
struct TimedValue
{
    qint64 t = 0;                // milliseconds since 1970-01-01 UTC
    std::optional<double> value; // none: no reading

    bool operator==(const TimedValue& other) const;
};

// Older readings of one readout are kept as packed blocks rather than one
// table row each: a row costs about 29 bytes, a packed change one or two.
// The values come from logged texts ("851", "1.23E-03"), so nearly all are
// a whole number over a power of ten; packing keeps that number's step from
// the previous one, and the time's step from the previous time, and then
// deflates the lot. Any other double is kept bit for bit.
//
// The reason a block that cannot be unpacked gives, so a caller can tell
// one damaged block from a store that cannot be read at all.
inline constexpr char kDamagedBlockReason[] = "damaged packed block";

// Points must be in strictly rising time order.
QByteArray packReadings(const QVector<TimedValue>& points);
// The points back, bit for bit; a damaged or foreign block is an error.
Expected<QVector<TimedValue>> unpackReadings(const QByteArray& block);

} // namespace zel
