/*
 * Reads stored readings and events back, for drawing or for export, over a read-only SQLite
 * connection that open() sets up and Private closes. A request for a furnace first gets its
 * readout names, then takes each readout by itself: the value in force at the start, then what
 * changed after it. span() feeds these points, in time order, through a ColumnReducer, from
 * roll-up rows when the pixel columns are wide enough and from the readings otherwise. readings()
 * merges the unreduced changes of the readouts and sorts them by time, while extent() only looks
 * for the outermost times. A failed query ends the request with its error rather than a partial
 * result.
 */
#include "HistoryReader.h"

#include "history/HistorySql.h"
#include "history/ReadingTiers.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zel {

namespace {

// Marks a break in a drawn line. It compares unequal even to itself, so put() tests for it with
// isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A roll-up is drawn from when its bucket is at most this many pixel
// columns wide: its least and greatest then land within a few pixels of
// where they were, and a long span reads thousands of rows, not millions.
constexpr qint64 kColumnsPerBucket = 4;

// Reduces a readout's points, in time order, to each pixel column's first,
// least, greatest and last value, and a break wherever there was no reading.
class ColumnReducer
{
public:
    // Span and column count are raised to at least 1, so a span of zero length or a width of 0
    // cannot divide by zero in add().
    ColumnReducer(SeriesData& out, qint64 fromMs, qint64 toMs, int columns)
        : m_out(out), m_from(fromMs), m_span(std::max<qint64>(1, toMs - fromMs)),
          m_columns(std::max(1, columns))
    {}

    // Times must not go backwards: a change of column writes out the run so far, so a return to an
    // earlier column would put points out of order.
    void add(qint64 t, std::optional<double> value)
    {
        // Multiplying before dividing keeps the fraction. Over 0..1000 ms with 100 columns, t=995
        // gives 99; t=1000 gives 100 and is clamped to 99, so the end of the span shares the last
        // column.
        const qint64 column =
            std::clamp<qint64>((t - m_from) * m_columns / m_span, 0, m_columns - 1);
        if (column != m_column) {
            flushRun();
            m_column = column;
        }
        if (!value) {
            // What was gathered before the gap has to go out first, or the break would land ahead
            // of it. Readings after the gap start a new run, so a column with gaps can give more
            // than four points.
            flushRun();
            // Gaps in a row give one NaN, at the time of the first, even across columns.
            if (!m_lastWasGap)
                put(t, kNaN);
            m_lastWasGap = true;
            return;
        }
        Point p{t, *value};
        if (!m_run) {
            m_run = Run{p, p, p, p};
            return;
        }
        // Strict comparisons, so among equal extremes the earliest keeps its place.
        if (p.value < m_run->least.value)
            m_run->least = p;
        if (p.value > m_run->greatest.value)
            m_run->greatest = p;
        m_run->last = p;
    }

    void finish() { flushRun(); }

private:
    struct Point
    {
        qint64 t = 0;
        double value = 0;
    };
    // The first reading of a run fills all four, so none is ever unset; they may well be the same
    // reading.
    struct Run
    {
        Point first, least, greatest, last;
    };

    void put(qint64 t, double value)
    {
        m_out.t.append(double(t) / 1000.0);
        m_out.value.append(value);
        m_lastWasGap = std::isnan(value);
    }

    // Writes the gathered run and empties it; with no run it does nothing, so callers need not
    // check.
    void flushRun()
    {
        if (!m_run)
            return;
        // Extremes can come in either order. Readings 5, 9, 3, 7 at t=10, 20, 30, 40 stand here as
        // 5, 3, 9, 7 and are sorted back to 5, 9, 3, 7. The sort is stable, so points of one time
        // stay as first, least, greatest, last.
        Point points[] = {m_run->first, m_run->least, m_run->greatest, m_run->last};
        std::stable_sort(std::begin(points), std::end(points),
                         [](const Point& a, const Point& b) { return a.t < b.t; });
        const Point* previous = nullptr;
        for (const Point& p : points) {
            // A lone reading stands in the array four times and comes out once.
            if (previous && previous->t == p.t && previous->value == p.value)
                continue;
            put(p.t, p.value);
            previous = &p;
        }
        m_run.reset();
    }

    SeriesData& m_out;
    qint64 m_from;
    qint64 m_span;
    qint64 m_columns;
    // No real column is -1, so the first add() always sets the column.
    qint64 m_column = -1;
    std::optional<Run> m_run;
    bool m_lastWasGap = false;
};

} // namespace

struct HistoryReader::Private
{
    QString path;
    QString connectionName;
    // False for a file made before readings were packed that its writer
    // has not opened since (or cannot: it may be read-only).
    bool hasPacked = true;

    // The false keeps Qt from opening the connection as a side effect of asking for it.
    QSqlDatabase db() const { return QSqlDatabase::database(connectionName, false); }

    ~Private()
    {
        {
            // This handle must be gone before removeDatabase(), which otherwise finds the
            // connection still in use; hence the inner block.
            QSqlDatabase d = db();
            if (d.isOpen())
                d.close();
        }
        QSqlDatabase::removeDatabase(connectionName);
    }

    Expected<QSqlQuery> query(const QString& sql, const QVariantList& values) const
    {
        return selectRows(db(), path, sql, values);
    }

    // Plain rows and packed blocks, read as one.
    ReadoutTiers tiers(int furnace, const QString& readout, QStringList* unreadable) const
    {
        return ReadoutTiers{db(), path, furnace, readout, hasPacked, unreadable};
    }

    // The readout's value in force at t: none when it has no change that early.
    Expected<std::optional<std::optional<double>>> inForce(int furnace, const QString& readout,
                                                           qint64 t, QStringList* unreadable) const
    {
        Expected<std::optional<TimedValue>> found = tiers(furnace, readout, unreadable).inForce(t);
        if (!found)
            return found.error();
        if (!*found)
            return std::optional<std::optional<double>>();
        // Two levels of "none": the outer one means nothing was recorded that early, the inner one
        // a recorded absence of a reading. The explicit type keeps the second from collapsing into
        // the first.
        return std::optional<std::optional<double>>((*found)->value);
    }

    Expected<QStringList> readoutsOf(int furnace) const
    {
        Expected<QVector<std::pair<int, QString>>> keys =
            readoutKeys(db(), path, furnace, hasPacked);
        if (!keys)
            return keys.error();
        QStringList names;
        // The order of the keys is kept; readings() relies on it for readouts of one time.
        for (const auto& key : *keys)
            names << key.second;
        return names;
    }
};

Expected<std::unique_ptr<HistoryReader>> HistoryReader::open(const QString& path)
{
    // Declared ahead of the local handle and queries, so on an early return those are destroyed
    // first and ~Private can remove the connection.
    auto d = std::make_unique<Private>();
    d->path = path;
    d->connectionName = newConnectionName(QStringLiteral("zel-history-reader"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(kSqliteDriver), d->connectionName);
    db.setDatabaseName(path);
    // Never makes a file, and never writes one: the writer's own.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        return sqlError(path, db.lastError());
    // A file that is not a store fails here rather than at the first span.
    if (Expected<QSqlQuery> q = d->query(QStringLiteral("SELECT count(*) FROM history_meta"), {});
        !q)
        return q.error();
    // A file from before packing reads as one whose readings are all plain.
    Expected<QSqlQuery> packed = d->query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE "
                                                         "type='table' AND name='readings_packed'"),
                                          {});
    if (!packed)
        return packed.error();
    QSqlQuery found = packed.takeValue();
    d->hasPacked = found.next() && found.value(0).toInt() > 0;
    // Ends the statement now, so that it does not hold a read open on the connection.
    found.finish();
    return std::unique_ptr<HistoryReader>(new HistoryReader(std::move(d)));
}

HistoryReader::HistoryReader(std::unique_ptr<Private> d) : d(std::move(d)) {}

// Defaulted here, where Private is complete, as the unique_ptr needs to delete it.
HistoryReader::~HistoryReader() = default;

Expected<SpanData> HistoryReader::span(int furnace, qint64 fromMs, qint64 toMs, int columns) const
{
    SpanData span;
    span.fromMs = fromMs;
    span.toMs = toMs;
    // A reversed span is no error: it comes back with its times and nothing else.
    if (toMs < fromMs)
        return span;
    Expected<QStringList> readouts = d->readoutsOf(furnace);
    if (!readouts)
        return readouts.error();
    // One day over 1000 columns gives 86,400 ms a column, so buckets up to 345,600 ms qualify. A
    // span shorter in ms than its columns gives 0, and the readings themselves are used.
    const qint64 columnMs = (toMs - fromMs) / std::max(1, columns);
    const RollupLevel* level = nullptr;
    // The last level that fits wins, so the table has to run from fine to coarse for this to be
    // the widest.
    for (const RollupLevel& candidate : kRollupLevels) {
        if (candidate.ms <= columnMs * kColumnsPerBucket)
            level = &candidate;
    }
    for (const QString& readout : *readouts) {
        SeriesData series;
        series.readout = readout;
        ColumnReducer reducer(series, fromMs, toMs, columns);
        Expected<std::optional<std::optional<double>>> start =
            d->inForce(furnace, readout, fromMs, &span.unreadable);
        if (!start)
            return start.error();
        // Without a value this early the series starts at its first change instead.
        if (*start)
            reducer.add(fromMs, **start);
        qint64 lastT = fromMs;
        std::optional<double> lastValue = *start ? **start : std::nullopt;
        if (!level) {
            Expected<QVector<TimedValue>> points =
                d->tiers(furnace, readout, &span.unreadable).between(fromMs, toMs);
            if (!points)
                return points.error();
            for (const TimedValue& point : *points) {
                lastT = point.t;
                lastValue = point.value;
                reducer.add(lastT, lastValue);
            }
        } else {
            // The bucket holding fromMs counts from fromMs on.
            Expected<QSqlQuery> q = d->query(
                QStringLiteral("SELECT t, least, greatest, last, gap FROM %1 WHERE furnace=? AND "
                               "readout=? AND t>=? AND t<=? ORDER BY t")
                    .arg(QLatin1String(level->table)),
                {furnace, readout, bucketStart(fromMs, level->ms), toMs});
            if (!q)
                return q.error();
            QSqlQuery rows = q.takeValue();
            while (rows.next()) {
                // The first bucket may begin before the span; its points are moved up to fromMs.
                const qint64 t = std::max(fromMs, rows.value(0).toLongLong());
                const std::optional<double> least = optionalDouble(rows.value(1));
                const std::optional<double> greatest = optionalDouble(rows.value(2));
                lastValue = optionalDouble(rows.value(3));
                // The break goes in ahead of the bucket's values, to part them from the line
                // before. Where in the bucket the gap fell is not known here.
                if (rows.value(4).toInt() != 0)
                    reducer.add(t, std::nullopt);
                for (const std::optional<double>& v : {least, greatest}) {
                    if (v)
                        reducer.add(t, v);
                }
                // The last value at the bucket's end, unless the span ends first.
                lastT = std::min(toMs, rows.value(0).toLongLong() + level->ms - 1);
                reducer.add(lastT, lastValue);
            }
        }
        // The value holds until the latest time the store knows of the
        // readout, so the line reaches there rather than stopping at its
        // last change.
        Expected<std::optional<qint64>> latest =
            d->tiers(furnace, readout, &span.unreadable).edge(true);
        if (!latest)
            return latest.error();
        // Skipped when nothing was in force and nothing came later, as there is no value to carry
        // on. With a last change at 10:00, a latest time of 10:30 and a span ending at 10:20, the
        // line is drawn to 10:20.
        if (*latest && (*start || lastT > fromMs)) {
            const qint64 end = std::min(toMs, **latest);
            if (end > lastT)
                reducer.add(end, lastValue);
        }
        // Without this the last column's run would be lost. A readout without points is still
        // appended, as an empty series.
        reducer.finish();
        span.series.append(series);
    }
    Expected<QSqlQuery> q = d->query(QStringLiteral("SELECT t, furnace, kind, text FROM events "
                                                    "WHERE t>=? AND t<=? AND (furnace=? OR "
                                                    "furnace IS NULL) ORDER BY t, rowid"),
                                     {fromMs, toMs, furnace});
    if (!q)
        return q.error();
    QSqlQuery events = q.takeValue();
    while (events.next()) {
        HistoryEvent event;
        event.t = events.value(0).toLongLong();
        // A null furnace marks an event of the whole console; the field then stays unset.
        if (!events.value(1).isNull())
            event.furnace = events.value(1).toInt();
        event.kind = events.value(2).toString();
        event.text = events.value(3).toString();
        span.events.append(event);
    }
    return span;
}

Expected<QVector<Reading>> HistoryReader::readings(int furnace, qint64 fromMs, qint64 toMs,
                                                   QStringList* unreadable) const
{
    Expected<QStringList> readouts = d->readoutsOf(furnace);
    if (!readouts)
        return readouts.error();
    QVector<Reading> all;
    // The starting values go in before any change, so the stable sort below keeps them ahead of
    // changes stamped exactly fromMs.
    for (const QString& readout : *readouts) {
        Expected<std::optional<std::optional<double>>> start =
            d->inForce(furnace, readout, fromMs, unreadable);
        if (!start)
            return start.error();
        if (*start)
            all.append(Reading{fromMs, furnace, readout, **start});
    }
    for (const QString& readout : *readouts) {
        Expected<QVector<TimedValue>> points =
            d->tiers(furnace, readout, unreadable).between(fromMs, toMs);
        if (!points)
            return points.error();
        for (const TimedValue& point : *points)
            all.append(Reading{point.t, furnace, readout, point.value});
    }
    // In time order; readouts of one time in the order of their names.
    std::stable_sort(all.begin(), all.end(),
                     [](const Reading& a, const Reading& b) { return a.t < b.t; });
    return all;
}

Expected<std::optional<std::pair<qint64, qint64>>>
HistoryReader::extent(int furnace, QStringList* unreadable) const
{
    Expected<QStringList> readouts = d->readoutsOf(furnace);
    if (!readouts)
        return readouts.error();
    std::optional<std::pair<qint64, qint64>> extent;
    // The first time seen becomes both ends; later ones only push them outwards.
    const auto widen = [&extent](qint64 t) {
        extent = extent ? std::pair(std::min(extent->first, t), std::max(extent->second, t))
                        : std::pair(t, t);
    };
    for (const QString& readout : *readouts) {
        for (const bool latest : {false, true}) {
            Expected<std::optional<qint64>> t = d->tiers(furnace, readout, unreadable).edge(latest);
            if (!t)
                return t.error();
            if (*t)
                widen(**t);
        }
    }
    Expected<QSqlQuery> q =
        d->query(QStringLiteral("SELECT min(t), max(t) FROM events WHERE furnace=?"), {furnace});
    if (!q)
        return q.error();
    QSqlQuery events = q.takeValue();
    // min and max over no rows still return one row, of nulls, so the null check is what detects a
    // furnace without events. Events of the whole console do not count here, though span() shows
    // them.
    if (events.next() && !events.value(0).isNull()) {
        widen(events.value(0).toLongLong());
        widen(events.value(1).toLongLong());
    }
    return extent;
}

} // namespace zel
