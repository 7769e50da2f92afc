#include "HistoryStore.h"

#include "history/HistorySql.h"
#include "history/ReadingTiers.h"
#include "history/RollupBucket.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>

namespace zel {

namespace {

// 2: older readings packed in readings_packed. A file of version 1 simply
// gets the new table.
constexpr int kSchemaVersion = 2;

// The tables as other tools read them; see docs in the header of each.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS history_meta(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) "
    "WITHOUT ROWID",
    // One row per change of a readout's logged text. Kept in the order of
    // (furnace, readout, t): a readout's value at any time is one seek away,
    // and the table needs no second index (which would double its size).
    "CREATE TABLE IF NOT EXISTS readings(t INTEGER NOT NULL, furnace INTEGER NOT NULL, "
    "readout TEXT NOT NULL, value REAL, PRIMARY KEY(furnace, readout, t)) WITHOUT ROWID",
    // Readings older than the plain days, one block per readout and hour.
    kPackedSchema,
    "CREATE TABLE IF NOT EXISTS events(t INTEGER NOT NULL, furnace INTEGER, kind TEXT NOT NULL, "
    "text TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS events_t ON events(t)",
    // Every row, reading or event, kept for the plant's server until it has
    // them; seq never reused, so the server's mark stays meaningful.
    "CREATE TABLE IF NOT EXISTS history_outbox(seq INTEGER PRIMARY KEY AUTOINCREMENT, "
    "t INTEGER NOT NULL, furnace INTEGER, readout TEXT, value REAL, kind TEXT, text TEXT)",
};

QVariant nullable(const std::optional<double>& value)
{
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
}

QVariant nullable(const std::optional<int>& value)
{
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Int));
}

struct ReadoutKey
{
    int furnace = 0;
    QString readout;
    bool operator==(const ReadoutKey&) const = default;
};

size_t qHash(const ReadoutKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.furnace, key.readout);
}

// What the writer knows of a readout: its latest change and the buckets
// it is filling, so a batch writes each bucket once.
struct ReadoutState
{
    std::optional<double> value;
    bool hasValue = false;         // any row at all
    std::optional<qint64> latestT; // of the change `value` came from
    std::array<Bucket, kRollupLevels.size()> buckets;
};

} // namespace

struct HistoryStore::Private
{
    QString path;
    QString connectionName;
    QString storeId;
    bool keepOutbox = false;
    QHash<ReadoutKey, ReadoutState> readouts;
    // Prepared once: a batch writes many buckets.
    std::array<std::optional<QSqlQuery>, kRollupLevels.size()> rollupWrites;

    QSqlDatabase db() const { return QSqlDatabase::database(connectionName, false); }

    ~Private()
    {
        rollupWrites = {};
        {
            QSqlDatabase d = db();
            if (d.isOpen())
                d.close();
        }
        QSqlDatabase::removeDatabase(connectionName);
    }

    Expected<void> exec(const QString& sql)
    {
        QSqlQuery query(db());
        if (!query.exec(sql))
            return sqlError(path, query.lastError());
        return {};
    }

    Expected<void> prepare(QSqlQuery& query, const QString& sql) const
    {
        if (!query.prepare(sql))
            return sqlError(path, query.lastError());
        return {};
    }

    Expected<void> run(QSqlQuery& query) const
    {
        if (!query.exec())
            return sqlError(path, query.lastError());
        return {};
    }

    // Prepared, bound in order and run: one statement, one call.
    Expected<void> runWith(QSqlQuery& query, const QString& sql,
                           std::initializer_list<QVariant> values) const
    {
        if (auto ok = prepare(query, sql); !ok)
            return ok;
        for (const QVariant& value : values)
            query.addBindValue(value);
        return run(query);
    }

    Expected<ReadoutState*> state(const ReadoutKey& key);
    Expected<void> load(Bucket& bucket, size_t level, const ReadoutKey& key, qint64 start,
                        const ReadoutState& state);
    Expected<void> writeBucket(size_t level, const ReadoutKey& key, Bucket& bucket);
    Expected<void> write(const HistoryBatch& batch);
    Expected<void> rebuildAfterLate(const ReadoutKey& key, const QVector<qint64>& lateTimes);
    Expected<std::optional<qint64>> nextRollupRow(size_t level, const ReadoutKey& key,
                                                  qint64 after);
    Expected<int> pruneReadout(const ReadoutKey& key, qint64 cutoffMs, int maxRows);
    Expected<int> prunePacked(const ReadoutKey& key, qint64 below, int maxRows);
    Expected<std::optional<qint64>> oldestPlain(const ReadoutKey& key, qint64 fromMs,
                                                qint64 beforeMs);
    Expected<int> packHour(const ReadoutKey& key, qint64 hourMs);
    Expected<void> writeBlock(const ReadoutKey& key, qint64 hourMs,
                              const QVector<TimedValue>& points);
    ReadoutTiers tiers(const ReadoutKey& key) const
    {
        return ReadoutTiers{db(), path, key.furnace, key.readout};
    }
    // Runs step in a transaction of its own; on a failure nothing of it stays.
    Expected<int> inTransaction(const std::function<Expected<int>()>& step);
};

Expected<ReadoutState*> HistoryStore::Private::state(const ReadoutKey& key)
{
    auto found = readouts.find(key);
    if (found != readouts.end())
        return &*found;
    // First seen since the store was opened: its latest change, plain or
    // packed, which also tells whether the clock was set back since.
    ReadoutState state;
    Expected<std::optional<TimedValue>> latest =
        tiers(key).inForce(std::numeric_limits<qint64>::max());
    // A damaged block (told by the reader and the prune) must not stop the
    // writing: the readout's roll-ups then start from no known value.
    if (!latest && latest.error().reason != QLatin1String(kDamagedBlockReason))
        return latest.error();
    if (latest && *latest) {
        state.hasValue = true;
        state.value = (*latest)->value;
        state.latestT = (*latest)->t;
    }
    return &*readouts.insert(key, state);
}

Expected<void> HistoryStore::Private::load(Bucket& bucket, size_t level, const ReadoutKey& key,
                                           qint64 start, const ReadoutState& state)
{
    bucket = Bucket{};
    bucket.start = start;
    QSqlQuery query(db());
    if (auto ok = runWith(query,
                          QStringLiteral("SELECT least, greatest, last, gap FROM %1 "
                                         "WHERE furnace=? AND readout=? AND t=?")
                              .arg(QLatin1String(kRollupLevels[level].table)),
                          {key.furnace, key.readout, start});
        !ok)
        return ok;
    if (query.next()) {
        bucket.least = optionalDouble(query.value(0));
        bucket.greatest = optionalDouble(query.value(1));
        bucket.last = optionalDouble(query.value(2));
        bucket.gap = query.value(3).toInt() != 0;
    } else if (state.hasValue) {
        // The value in force when the bucket began counts in it.
        bucket.take(state.value);
        bucket.dirty = false;
    }
    return {};
}

Expected<void> HistoryStore::Private::writeBucket(size_t level, const ReadoutKey& key,
                                                  Bucket& bucket)
{
    if (!bucket.dirty)
        return {};
    if (!rollupWrites[level]) {
        rollupWrites[level].emplace(db());
        if (auto ok = prepare(*rollupWrites[level],
                              QStringLiteral("INSERT OR REPLACE INTO %1(furnace, readout, "
                                             "t, least, greatest, last, gap) "
                                             "VALUES(?, ?, ?, ?, ?, ?, ?)")
                                  .arg(QLatin1String(kRollupLevels[level].table)));
            !ok) {
            rollupWrites[level].reset();
            return ok;
        }
    }
    QSqlQuery& query = *rollupWrites[level];
    query.addBindValue(key.furnace);
    query.addBindValue(key.readout);
    query.addBindValue(bucket.start);
    query.addBindValue(nullable(bucket.least));
    query.addBindValue(nullable(bucket.greatest));
    query.addBindValue(nullable(bucket.last));
    query.addBindValue(bucket.gap ? 1 : 0);
    if (auto ok = run(query); !ok)
        return ok;
    bucket.dirty = false;
    return {};
}

Expected<void> HistoryStore::Private::write(const HistoryBatch& batch)
{
    QSqlQuery reading(db());
    if (auto ok = prepare(reading, QStringLiteral("INSERT OR REPLACE INTO readings(t, furnace, "
                                                  "readout, value) VALUES(?, ?, ?, ?)"));
        !ok)
        return ok;
    QSqlQuery outboxReading(db());
    QSqlQuery outboxEvent(db());
    if (keepOutbox) {
        if (auto ok = prepare(outboxReading, QStringLiteral("INSERT INTO history_outbox(t, "
                                                            "furnace, readout, value) "
                                                            "VALUES(?, ?, ?, ?)"));
            !ok)
            return ok;
        if (auto ok = prepare(outboxEvent, QStringLiteral("INSERT INTO history_outbox(t, furnace, "
                                                          "kind, text) VALUES(?, ?, ?, ?)"));
            !ok)
            return ok;
    }
    // Readings at or before their readout's latest change (the clock was
    // set back): their buckets are rebuilt once all rows are in.
    QHash<ReadoutKey, QVector<qint64>> late;
    for (const Reading& r : batch.readings) {
        const ReadoutKey key{r.furnace, r.readout};
        Expected<ReadoutState*> found = state(key);
        if (!found)
            return found.error();
        ReadoutState& s = **found;
        if (s.latestT && r.t <= *s.latestT) {
            late[key].append(r.t);
            // Same time: the row is replaced, and so is the value in force.
            if (r.t == *s.latestT)
                s.value = r.value;
        } else {
            for (size_t level = 0; level < kRollupLevels.size(); ++level) {
                Bucket& bucket = s.buckets[level];
                const qint64 start = bucketStart(r.t, kRollupLevels[level].ms);
                if (bucket.start != start) {
                    if (auto ok = writeBucket(level, key, bucket); !ok)
                        return ok;
                    if (auto ok = load(bucket, level, key, start, s); !ok)
                        return ok;
                }
                bucket.take(r.value);
            }
            s.value = r.value;
            s.hasValue = true;
            s.latestT = r.t;
        }
        reading.addBindValue(r.t);
        reading.addBindValue(r.furnace);
        reading.addBindValue(r.readout);
        reading.addBindValue(nullable(r.value));
        if (auto ok = run(reading); !ok)
            return ok;
        if (keepOutbox) {
            outboxReading.addBindValue(r.t);
            outboxReading.addBindValue(r.furnace);
            outboxReading.addBindValue(r.readout);
            outboxReading.addBindValue(nullable(r.value));
            if (auto ok = run(outboxReading); !ok)
                return ok;
        }
    }
    // Each bucket once per batch, however many changes it took.
    for (auto it = readouts.begin(); it != readouts.end(); ++it) {
        for (size_t level = 0; level < kRollupLevels.size(); ++level) {
            if (auto ok = writeBucket(level, it.key(), it->buckets[level]); !ok)
                return ok;
        }
    }
    for (auto it = late.cbegin(); it != late.cend(); ++it) {
        // Over a damaged block the roll-ups stay as they were; the rows are in.
        if (auto ok = rebuildAfterLate(it.key(), it.value());
            !ok && ok.error().reason != QLatin1String(kDamagedBlockReason))
            return ok;
    }
    QSqlQuery event(db());
    if (!batch.events.isEmpty()) {
        if (auto ok = prepare(event, QStringLiteral("INSERT INTO events(t, furnace, kind, text) "
                                                    "VALUES(?, ?, ?, ?)"));
            !ok)
            return ok;
    }
    for (const HistoryEvent& e : batch.events) {
        for (QSqlQuery* q : {&event, keepOutbox ? &outboxEvent : nullptr}) {
            if (!q)
                continue;
            q->addBindValue(e.t);
            q->addBindValue(nullable(e.furnace));
            // An empty text rather than none: the columns take no NULL.
            q->addBindValue(e.kind.isNull() ? QStringLiteral("") : e.kind);
            q->addBindValue(e.text.isNull() ? QStringLiteral("") : e.text);
            if (auto ok = run(*q); !ok)
                return ok;
        }
    }
    return {};
}

Expected<std::optional<qint64>>
HistoryStore::Private::nextRollupRow(size_t level, const ReadoutKey& key, qint64 after)
{
    QSqlQuery query(db());
    if (auto ok = runWith(query,
                          QStringLiteral("SELECT t FROM %1 WHERE furnace=? AND readout=? AND t>? "
                                         "ORDER BY t LIMIT 1")
                              .arg(QLatin1String(kRollupLevels[level].table)),
                          {key.furnace, key.readout, after});
        !ok)
        return ok.error();
    if (!query.next())
        return std::optional<qint64>();
    return std::optional<qint64>(query.value(0).toLongLong());
}

Expected<void> HistoryStore::Private::rebuildAfterLate(const ReadoutKey& key,
                                                       const QVector<qint64>& lateTimes)
{
    const ReadoutTiers readout = tiers(key);
    ReadoutState& s = readouts[key];
    for (size_t level = 0; level < kRollupLevels.size(); ++level) {
        const qint64 ms = kRollupLevels[level].ms;
        // Each bucket a late reading landed in, with the latest of them.
        std::map<qint64, qint64> latestLate;
        for (const qint64 t : lateTimes) {
            const auto [it, added] = latestLate.try_emplace(bucketStart(t, ms), t);
            if (!added)
                it->second = std::max(it->second, t);
        }
        const auto rebuild = [&](qint64 start) -> Expected<std::optional<qint64>> {
            Expected<RebuiltBucket> rebuilt = rebuildBucket(readout, start, ms);
            if (!rebuilt)
                return rebuilt.error();
            // A bucket without a change keeps whatever row it has.
            if (!rebuilt->lastChange)
                return std::optional<qint64>();
            Bucket bucket = rebuilt->bucket;
            if (auto ok = writeBucket(level, key, bucket); !ok)
                return ok.error();
            // The open bucket goes on from what the file now holds.
            if (s.buckets[level].start == start)
                s.buckets[level] = bucket;
            return rebuilt->lastChange;
        };
        for (const auto& [start, latest] : latestLate) {
            Expected<std::optional<qint64>> lastChange = rebuild(start);
            if (!lastChange)
                return lastChange.error();
            // Ended by a late reading, the bucket hands a new value in force
            // to the next one with a row; otherwise that one is as it was.
            if (*lastChange != latest)
                continue;
            Expected<std::optional<qint64>> next = nextRollupRow(level, key, start);
            if (!next)
                return next.error();
            if (!*next || latestLate.count(**next) != 0)
                continue;
            if (Expected<std::optional<qint64>> rebuilt = rebuild(**next); !rebuilt)
                return rebuilt.error();
        }
    }
    return {};
}

Expected<std::unique_ptr<HistoryStore>> HistoryStore::open(const QString& path, bool keepOutbox)
{
    auto d = std::make_unique<Private>();
    d->path = path;
    d->keepOutbox = keepOutbox;
    d->connectionName = newConnectionName(QStringLiteral("zel-history-store"));
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QLatin1String(kSqliteDriver), d->connectionName);
        db.setDatabaseName(path);
        // A reader or a checkpoint holds the file only briefly.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            return sqlError(path, db.lastError());
    }
    // A file that is no database fails here, at its first read.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
        if (auto ok = d->exec(QLatin1String(pragma)); !ok)
            return ok.error();
    }
    if (auto ok = d->exec(QStringLiteral("BEGIN IMMEDIATE")); !ok)
        return ok.error();
    const auto made = [&]() -> Expected<void> {
        for (const char* sql : kSchema) {
            if (auto ok = d->exec(QLatin1String(sql)); !ok)
                return ok;
        }
        for (const RollupLevel& level : kRollupLevels) {
            if (auto ok = d->exec(rollupSchema(level)); !ok)
                return ok;
        }
        QSqlQuery query(d->db());
        if (!query.exec(QStringLiteral("SELECT value FROM history_meta WHERE key='store_id'")))
            return sqlError(path, query.lastError());
        if (query.next()) {
            d->storeId = query.value(0).toString();
            query.finish();
            // An older file now has what this version writes; a newer one
            // keeps its mark.
            return d->runWith(query,
                              QStringLiteral("UPDATE history_meta SET value=? WHERE "
                                             "key='schema_version' AND CAST(value AS INTEGER)<?"),
                              {QString::number(kSchemaVersion), kSchemaVersion});
        }
        d->storeId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return d->runWith(query,
                          QStringLiteral("INSERT INTO history_meta(key, value) VALUES "
                                         "('schema_version', ?), ('store_id', ?)"),
                          {QString::number(kSchemaVersion), d->storeId});
    }();
    if (!made) {
        d->exec(QStringLiteral("ROLLBACK"));
        return made.error();
    }
    if (auto ok = d->exec(QStringLiteral("COMMIT")); !ok)
        return ok.error();
    return std::unique_ptr<HistoryStore>(new HistoryStore(std::move(d)));
}

HistoryStore::HistoryStore(std::unique_ptr<Private> d) : d(std::move(d)) {}

HistoryStore::~HistoryStore() = default;

Expected<void> HistoryStore::append(const HistoryBatch& batch)
{
    if (batch.isEmpty())
        return {};
    if (auto ok = d->exec(QStringLiteral("BEGIN IMMEDIATE")); !ok)
        return ok;
    Expected<void> written = d->write(batch);
    if (written)
        written = d->exec(QStringLiteral("COMMIT"));
    if (!written) {
        d->exec(QStringLiteral("ROLLBACK"));
        // What the writer knew may now be ahead of the file: read it anew.
        d->readouts.clear();
    }
    return written;
}

Expected<int> HistoryStore::Private::inTransaction(const std::function<Expected<int>()>& step)
{
    if (auto ok = exec(QStringLiteral("BEGIN IMMEDIATE")); !ok)
        return ok.error();
    const Expected<int> done = step();
    Expected<void> committed = done ? exec(QStringLiteral("COMMIT")) : Expected<void>(done.error());
    if (!committed) {
        exec(QStringLiteral("ROLLBACK"));
        // What the writer knew may now be ahead of the file: read it anew.
        readouts.clear();
        return committed.error();
    }
    return done;
}

Expected<int> HistoryStore::Private::pruneReadout(const ReadoutKey& key, qint64 cutoffMs,
                                                  int maxRows)
{
    // The change in force at the cutoff stays, in whichever tier it is: the
    // value from then on is known.
    Expected<std::optional<TimedValue>> inForce = tiers(key).inForce(cutoffMs);
    if (!inForce)
        return inForce.error();
    if (!*inForce)
        return 0;
    const qint64 kept = (*inForce)->t;
    QSqlQuery query(db());
    if (auto ok = runWith(query,
                          QStringLiteral("SELECT t FROM readings WHERE furnace=? AND "
                                         "readout=? AND t<? ORDER BY t LIMIT 1 OFFSET ?"),
                          {key.furnace, key.readout, kept, maxRows});
        !ok)
        return ok.error();
    // Below the maxRows+1-th old row, or below the one in force at the cutoff.
    const bool more = query.next();
    const qint64 below = more ? query.value(0).toLongLong() : kept;
    QSqlQuery remove(db());
    if (auto ok = runWith(remove,
                          QStringLiteral("DELETE FROM readings WHERE furnace=? AND "
                                         "readout=? AND t<?"),
                          {key.furnace, key.readout, below});
        !ok)
        return ok.error();
    const int removed = remove.numRowsAffected();
    if (more)
        return removed;
    Expected<int> packed = prunePacked(key, kept, maxRows - removed);
    if (!packed)
        return packed;
    return removed + *packed;
}

Expected<int> HistoryStore::Private::prunePacked(const ReadoutKey& key, qint64 below, int maxRows)
{
    const qint64 keptHour = bucketStart(below, kPackedBlockMs);
    // Whole blocks of the hours before the one holding `below`, oldest
    // first, until they make up maxRows changes; no need to unpack them.
    QSqlQuery blocks(db());
    if (auto ok = runWith(blocks,
                          QStringLiteral("SELECT t, count FROM readings_packed WHERE furnace=? "
                                         "AND readout=? AND t<? ORDER BY t"),
                          {key.furnace, key.readout, keptHour});
        !ok)
        return ok.error();
    int removed = 0;
    std::optional<qint64> lastHour;
    while (removed < maxRows && blocks.next()) {
        lastHour = blocks.value(0).toLongLong();
        removed += blocks.value(1).toInt();
    }
    const bool more = blocks.next();
    blocks.finish();
    if (lastHour) {
        QSqlQuery remove(db());
        if (auto ok = runWith(remove,
                              QStringLiteral("DELETE FROM readings_packed WHERE furnace=? AND "
                                             "readout=? AND t<=?"),
                              {key.furnace, key.readout, *lastHour});
            !ok)
            return ok.error();
    }
    if (more || removed >= maxRows)
        return removed;
    // The hour holding `below` keeps its changes from there on.
    const ReadoutTiers readout = tiers(key);
    Expected<QVector<TimedValue>> points = readout.block(keptHour);
    if (!points)
        return points.error();
    const auto from = std::find_if(points->begin(), points->end(),
                                   [below](const TimedValue& p) { return p.t >= below; });
    const int older = int(from - points->begin());
    if (older == 0)
        return removed;
    if (auto ok = writeBlock(key, keptHour, QVector<TimedValue>(from, points->end())); !ok)
        return ok.error();
    return removed + older;
}

Expected<PruneOutcome> HistoryStore::pruneStep(qint64 cutoffMs, int maxRows)
{
    PruneOutcome outcome;
    const Expected<int> done = d->inTransaction([&]() -> Expected<int> {
        int removed = 0;
        Expected<QVector<std::pair<int, QString>>> keys = readoutKeys(d->db(), d->path, {});
        if (!keys)
            return keys.error();
        for (const auto& [furnace, readout] : *keys) {
            if (removed >= maxRows)
                break;
            // Each readout undone alone when it fails: one unreadable block
            // must not keep the rest of the store from being pruned.
            if (auto ok = d->exec(QStringLiteral("SAVEPOINT prune_readout")); !ok)
                return ok.error();
            const Expected<int> gone =
                d->pruneReadout({furnace, readout}, cutoffMs, maxRows - removed);
            if (gone) {
                removed += *gone;
            } else {
                if (auto ok = d->exec(QStringLiteral("ROLLBACK TO prune_readout")); !ok)
                    return ok.error();
                if (!outcome.skipped)
                    outcome.skipped = gone.error();
                ++outcome.skippedReadouts;
            }
            if (auto ok = d->exec(QStringLiteral("RELEASE prune_readout")); !ok)
                return ok.error();
        }
        // Roll-ups and events: by their time alone, a few at a time.
        QStringList tables;
        for (const RollupLevel& level : kRollupLevels)
            tables << QLatin1String(level.table);
        for (const QString& table : tables) {
            if (removed >= maxRows)
                break;
            QSqlQuery remove(d->db());
            if (auto ok = d->runWith(remove,
                                     QStringLiteral("DELETE FROM %1 WHERE (furnace, readout, t) IN "
                                                    "(SELECT furnace, readout, t FROM %1 WHERE "
                                                    "t<? LIMIT ?)")
                                         .arg(table),
                                     {cutoffMs, maxRows - removed});
                !ok)
                return ok.error();
            removed += remove.numRowsAffected();
        }
        if (removed < maxRows) {
            QSqlQuery remove(d->db());
            if (auto ok = d->prepare(remove, QStringLiteral("DELETE FROM events WHERE rowid IN "
                                                            "(SELECT rowid FROM events WHERE t<? "
                                                            "ORDER BY t LIMIT ?)"));
                !ok)
                return ok.error();
            remove.addBindValue(cutoffMs);
            remove.addBindValue(maxRows - removed);
            if (auto ok = d->run(remove); !ok)
                return ok.error();
            removed += remove.numRowsAffected();
        }
        return removed;
    });
    if (!done)
        return done.error();
    outcome.removed = *done;
    return outcome;
}

Expected<std::optional<qint64>> HistoryStore::Private::oldestPlain(const ReadoutKey& key,
                                                                   qint64 fromMs, qint64 beforeMs)
{
    QSqlQuery query(db());
    if (auto ok = runWith(query,
                          QStringLiteral("SELECT min(t) FROM readings WHERE furnace=? AND "
                                         "readout=? AND t>=? AND t<?"),
                          {key.furnace, key.readout, fromMs, beforeMs});
        !ok)
        return ok.error();
    if (!query.next() || query.value(0).isNull())
        return std::optional<qint64>();
    return std::optional<qint64>(query.value(0).toLongLong());
}

Expected<void> HistoryStore::Private::writeBlock(const ReadoutKey& key, qint64 hourMs,
                                                 const QVector<TimedValue>& points)
{
    QSqlQuery write(db());
    if (points.isEmpty())
        return runWith(write,
                       QStringLiteral("DELETE FROM readings_packed WHERE furnace=? AND "
                                      "readout=? AND t=?"),
                       {key.furnace, key.readout, hourMs});
    return runWith(write,
                   QStringLiteral("INSERT OR REPLACE INTO readings_packed(furnace, readout, t, "
                                  "count, data) VALUES(?, ?, ?, ?, ?)"),
                   {key.furnace, key.readout, hourMs, int(points.size()), packReadings(points)});
}

Expected<int> HistoryStore::Private::packHour(const ReadoutKey& key, qint64 hourMs)
{
    QSqlQuery rows(db());
    rows.setForwardOnly(true);
    if (auto ok = runWith(rows,
                          QStringLiteral("SELECT t, value FROM readings WHERE furnace=? AND "
                                         "readout=? AND t>=? AND t<? ORDER BY t"),
                          {key.furnace, key.readout, hourMs, hourMs + kPackedBlockMs});
        !ok)
        return ok.error();
    QVector<TimedValue> plain;
    while (rows.next())
        plain.append(TimedValue{rows.value(0).toLongLong(), optionalDouble(rows.value(1))});
    rows.finish();
    // Readings that came after the clock was set back join the hour's block.
    Expected<QVector<TimedValue>> packed = tiers(key).block(hourMs);
    if (!packed)
        return packed.error();
    if (auto ok = writeBlock(key, hourMs, mergeTiers(*packed, plain)); !ok)
        return ok.error();
    QSqlQuery remove(db());
    if (auto ok = runWith(remove,
                          QStringLiteral("DELETE FROM readings WHERE furnace=? AND readout=? AND "
                                         "t>=? AND t<?"),
                          {key.furnace, key.readout, hourMs, hourMs + kPackedBlockMs});
        !ok)
        return ok.error();
    return int(plain.size());
}

Expected<int> HistoryStore::packStep(qint64 cutoffMs, int maxRows)
{
    // Whole hours only: one that has not ended by the cutoff may still
    // take readings that belong to the plain days.
    const qint64 before = bucketStart(cutoffMs, kPackedBlockMs);
    return d->inTransaction([&]() -> Expected<int> {
        // Each readout's oldest plain row, one seek each: with nothing to
        // pack that is all a step costs.
        Expected<QVector<std::pair<int, QString>>> keys =
            readoutKeysOf(d->db(), d->path, QStringLiteral("readings"), {});
        if (!keys)
            return keys.error();
        QVector<std::pair<qint64, ReadoutKey>> oldest;
        for (const auto& [furnace, readout] : *keys) {
            const ReadoutKey key{furnace, readout};
            Expected<std::optional<qint64>> t =
                d->oldestPlain(key, std::numeric_limits<qint64>::min(), before);
            if (!t)
                return t.error();
            if (*t)
                oldest.append({**t, key});
        }
        // The oldest readout-hour first, so packing left half-way leaves
        // no gaps behind.
        int moved = 0;
        while (moved < maxRows && !oldest.isEmpty()) {
            const auto next =
                std::min_element(oldest.begin(), oldest.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
            const qint64 hourMs = bucketStart(next->first, kPackedBlockMs);
            Expected<int> packed = d->packHour(next->second, hourMs);
            if (!packed)
                return packed;
            moved += *packed;
            Expected<std::optional<qint64>> t =
                d->oldestPlain(next->second, hourMs + kPackedBlockMs, before);
            if (!t)
                return t.error();
            if (*t)
                next->first = **t;
            else
                oldest.erase(next);
        }
        return moved;
    });
}

QString HistoryStore::storeId() const
{
    return d->storeId;
}

Expected<Outbox> HistoryStore::outbox(int maxRows) const
{
    Outbox outbox;
    QSqlQuery query(d->db());
    query.setForwardOnly(true);
    if (auto ok = d->prepare(query, QStringLiteral("SELECT seq, t, furnace, readout, value, kind, "
                                                   "text FROM history_outbox ORDER BY seq "
                                                   "LIMIT ?"));
        !ok)
        return ok.error();
    query.addBindValue(maxRows);
    if (auto ok = d->run(query); !ok)
        return ok.error();
    while (query.next()) {
        const qint64 seq = query.value(0).toLongLong();
        if (outbox.firstSeq == 0)
            outbox.firstSeq = seq;
        outbox.lastSeq = seq;
        const qint64 t = query.value(1).toLongLong();
        if (!query.value(3).isNull()) {
            outbox.batch.readings.append(Reading{t, query.value(2).toInt(),
                                                 query.value(3).toString(),
                                                 optionalDouble(query.value(4))});
        } else {
            HistoryEvent event;
            event.t = t;
            if (!query.value(2).isNull())
                event.furnace = query.value(2).toInt();
            event.kind = query.value(5).toString();
            event.text = query.value(6).toString();
            outbox.batch.events.append(event);
        }
    }
    return outbox;
}

Expected<void> HistoryStore::dropOutbox(qint64 upToSeq)
{
    QSqlQuery query(d->db());
    if (auto ok = d->prepare(query, QStringLiteral("DELETE FROM history_outbox WHERE seq<=?")); !ok)
        return ok;
    query.addBindValue(upToSeq);
    return d->run(query);
}

Expected<qint64> HistoryStore::outboxSize() const
{
    QSqlQuery query(d->db());
    if (!query.exec(QStringLiteral("SELECT count(*) FROM history_outbox")))
        return sqlError(d->path, query.lastError());
    query.next();
    return query.value(0).toLongLong();
}

QString HistoryStore::path() const
{
    return d->path;
}

} // namespace zel
