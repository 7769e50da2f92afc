/*
 * Reads one readout's changes from two SQL tables and joins them into a single series in time
 * order. inForce, between and edge ask the plain rows first and stop there when the file has no
 * packed table; otherwise they walk the packed hours, and unpack turns each blob into points.
 * Whether an unreadable block ends the call or counts as a gap is decided in unpack alone, so all
 * callers treat it alike. The only thing a call leaves behind is what it adds to the caller's list
 * of unreadable blocks.
 */
#include "ReadingTiers.h"

#include "history/HistorySql.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace zel {

namespace {

// The query must stand on a row whose columns are t and value, in that order, as in the SELECTs of
// inForce and between.
TimedValue pointOf(const QSqlQuery& row)
{
    return TimedValue{row.value(0).toLongLong(), optionalDouble(row.value(1))};
}

} // namespace

Expected<QVector<TimedValue>> ReadoutTiers::unpack(const QByteArray& data, qint64 hourMs) const
{
    Expected<QVector<TimedValue>> points = unpackReadings(data);
    if (points)
        return points;
    const QString hour = QDateTime::fromMSecsSinceEpoch(hourMs, Qt::UTC)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // The last three texts go in through one arg call, so a "%5" within the readout's text is left
    // as it is and not replaced by the message.
    Error error{QStringLiteral("%1: the readings of furnace %2's %3 in the hour from %4 UTC "
                               "cannot be read: %5")
                    .arg(path)
                    .arg(furnace)
                    .arg(readout, hour, points.error().message),
                points.error().reason};
    // Without a list the error goes up through inForce, between or edge, and the caller gets no
    // result at all, not even the plain rows already read.
    if (!unreadable)
        return error;
    // One read may meet the same block more than once.
    if (!unreadable->contains(error.message))
        unreadable->append(error.message);
    // What the hour held is not known, nor what held after it until the
    // next change.
    return QVector<TimedValue>{TimedValue{hourMs, std::nullopt}};
}

// Looks in the packed tier only and matches t exactly, so hourMs must be the start of the hour:
// 10:30 finds nothing and looks just like an hour without a block.
Expected<QVector<TimedValue>> ReadoutTiers::block(qint64 hourMs) const
{
    if (!hasPacked)
        return QVector<TimedValue>();
    Expected<QSqlQuery> q = selectRows(db, path,
                                       QStringLiteral("SELECT data FROM readings_packed WHERE "
                                                      "furnace=? AND readout=? AND t=?"),
                                       {furnace, readout, hourMs});
    if (!q)
        return q.error();
    QSqlQuery found = q.takeValue();
    if (!found.next())
        return QVector<TimedValue>();
    return unpack(found.value(0).toByteArray(), hourMs);
}

// Finds the latest plain row first, then walks back through the packed hours until one holds a
// change at or before t; the later of the two counts. For t 10:20, a plain row at 09:50 and a
// block with changes at 10:05 and 10:40, the packed 10:05 is the answer.
Expected<std::optional<TimedValue>> ReadoutTiers::inForce(qint64 t) const
{
    Expected<QSqlQuery> q =
        selectRows(db, path,
                   QStringLiteral("SELECT t, value FROM readings WHERE furnace=? "
                                  "AND readout=? AND t<=? ORDER BY t DESC LIMIT 1"),
                   {furnace, readout, t});
    if (!q)
        return q.error();
    QSqlQuery row = q.takeValue();
    std::optional<TimedValue> plain;
    if (row.next())
        plain = pointOf(row);
    if (!hasPacked)
        return plain;
    // The hours at or before t, latest first; the one holding t may have
    // its changes all after t, then the one before it tells.
    Expected<QSqlQuery> hours =
        selectRows(db, path,
                   QStringLiteral("SELECT t, data FROM readings_packed WHERE "
                                  "furnace=? AND readout=? AND t<=? ORDER BY "
                                  "t DESC"),
                   {furnace, readout, t});
    if (!hours)
        return hours.error();
    QSqlQuery blocks = hours.takeValue();
    while (blocks.next()) {
        const qint64 hourMs = blocks.value(0).toLongLong();
        // A plain row at or past the hour's end is later than all of it.
        if (plain && plain->t >= hourMs + kPackedBlockMs)
            return plain;
        // An unreadable hour that is only noted comes back as one point without a value at its
        // start. That point is never after t, so the walk ends here and no older value is carried
        // across the hour.
        Expected<QVector<TimedValue>> points = unpack(blocks.value(1).toByteArray(), hourMs);
        if (!points)
            return points.error();
        const auto after =
            std::upper_bound(points->begin(), points->end(), t,
                             [](qint64 time, const TimedValue& point) { return time < point.t; });
        // Everything in this hour is after t, or the block is empty.
        if (after == points->begin())
            continue;
        const TimedValue& packed = *(after - 1);
        // On equal times the plain row wins, as in mergeTiers.
        if (plain && plain->t >= packed.t)
            return plain;
        return std::optional<TimedValue>(packed);
    }
    return plain;
}

Expected<QVector<TimedValue>> ReadoutTiers::between(qint64 fromMs, qint64 toMs) const
{
    QVector<TimedValue> plain;
    Expected<QSqlQuery> q =
        selectRows(db, path,
                   QStringLiteral("SELECT t, value FROM readings WHERE furnace=? "
                                  "AND readout=? AND t>? AND t<=? ORDER BY t"),
                   {furnace, readout, fromMs, toMs});
    if (!q)
        return q.error();
    QSqlQuery rows = q.takeValue();
    while (rows.next())
        plain.append(pointOf(rows));
    if (!hasPacked)
        return plain;
    QVector<TimedValue> packed;
    // A block is keyed by the start of its hour, so the lower bound goes back to the hour that
    // holds fromMs: from 10:20 on, the block of 10:00 is needed for its change at 10:40. The upper
    // bound needs no rounding, since a block that starts after toMs has nothing to give.
    Expected<QSqlQuery> hours =
        selectRows(db, path,
                   QStringLiteral("SELECT t, data FROM readings_packed WHERE "
                                  "furnace=? AND readout=? AND t>=? AND t<=? "
                                  "ORDER BY t"),
                   {furnace, readout, bucketStart(fromMs, kPackedBlockMs), toMs});
    if (!hours)
        return hours.error();
    QSqlQuery blocks = hours.takeValue();
    while (blocks.next()) {
        Expected<QVector<TimedValue>> points =
            unpack(blocks.value(1).toByteArray(), blocks.value(0).toLongLong());
        if (!points)
            return points.error();
        // The first and last hours may reach past the range. The gap point of an unreadable hour
        // is dropped as well when the hour starts at or before fromMs; inForce(fromMs) is then
        // what tells of it.
        for (const TimedValue& point : *points) {
            if (point.t > fromMs && point.t <= toMs)
                packed.append(point);
        }
    }
    if (packed.isEmpty())
        return plain;
    return mergeTiers(packed, plain);
}

Expected<std::optional<qint64>> ReadoutTiers::edge(bool latest) const
{
    Expected<QSqlQuery> q =
        selectRows(db, path,
                   QStringLiteral("SELECT %1(t) FROM readings WHERE furnace=? AND readout=?")
                       .arg(latest ? QStringLiteral("max") : QStringLiteral("min")),
                   {furnace, readout});
    if (!q)
        return q.error();
    QSqlQuery row = q.takeValue();
    std::optional<qint64> plain;
    // min and max over no rows still give one row, holding NULL, so next() alone does not show
    // that there is a change.
    if (row.next() && !row.value(0).isNull())
        plain = row.value(0).toLongLong();
    if (!hasPacked)
        return plain;
    // Ordered so that the first block with any points decides: the blocks after it lie further
    // from the wanted end.
    Expected<QSqlQuery> hours = selectRows(
        db, path,
        QStringLiteral("SELECT t, data FROM readings_packed WHERE furnace=? AND readout=? "
                       "ORDER BY t %1")
            .arg(latest ? QStringLiteral("DESC") : QStringLiteral("ASC")),
        {furnace, readout});
    if (!hours)
        return hours.error();
    QSqlQuery blocks = hours.takeValue();
    while (blocks.next()) {
        const qint64 hourMs = blocks.value(0).toLongLong();
        // A plain row beyond the hour settles it without unpacking.
        if (plain && (latest ? *plain >= hourMs + kPackedBlockMs : *plain < hourMs))
            return plain;
        // For an hour that is only noted as unreadable, the start of the hour stands in for its
        // changes, so the edge told may be that start.
        Expected<QVector<TimedValue>> points = unpack(blocks.value(1).toByteArray(), hourMs);
        if (!points)
            return points.error();
        if (points->isEmpty())
            continue;
        const qint64 packed = latest ? points->last().t : points->first().t;
        if (!plain)
            return std::optional<qint64>(packed);
        // Both tiers may have changes in this same hour: with a plain row at 10:50 and a packed
        // one at 10:55, the latest is 10:55.
        return std::optional<qint64>(latest ? std::max(*plain, packed) : std::min(*plain, packed));
    }
    return plain;
}

// Walks both lists side by side, which works only if each is already sorted. Packed 1, 3, 5 and
// plain 3, 4 give 1, 3, 4, 5, with the 3 taken from plain.
QVector<TimedValue> mergeTiers(const QVector<TimedValue>& packed, const QVector<TimedValue>& plain)
{
    QVector<TimedValue> merged;
    merged.reserve(packed.size() + plain.size());
    auto p = packed.begin();
    auto r = plain.begin();
    while (p != packed.end() || r != plain.end()) {
        if (r == plain.end() || (p != packed.end() && p->t < r->t)) {
            merged.append(*p++);
            continue;
        }
        // Step over the packed change at the same time, or it would follow the plain one as a
        // second change.
        if (p != packed.end() && p->t == r->t)
            ++p;
        merged.append(*r++);
    }
    return merged;
}

} // namespace zel
