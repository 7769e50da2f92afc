#include "HistoryStore.h"

#include "history/HistorySql.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <array>

namespace zel {

namespace {

constexpr int kSchemaVersion = 1;

// The tables as other tools read them; see docs in the header of each.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS history_meta(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) "
    "WITHOUT ROWID",
    // One row per change of a readout's logged text. Kept in the order of
    // (furnace, readout, t): a readout's value at any time is one seek away,
    // and the table needs no second index (which would double its size).
    "CREATE TABLE IF NOT EXISTS readings(t INTEGER NOT NULL, furnace INTEGER NOT NULL, "
    "readout TEXT NOT NULL, value REAL, PRIMARY KEY(furnace, readout, t)) WITHOUT ROWID",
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

// What the writer knows of a readout: the value in force and the buckets
// it is filling, so a batch writes each bucket once.
struct ReadoutState
{
    std::optional<double> value;
    bool hasValue = false; // any row at all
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

    Expected<ReadoutState*> state(const ReadoutKey& key, qint64 t);
    Expected<void> load(Bucket& bucket, size_t level, const ReadoutKey& key, qint64 start,
                        const ReadoutState& state);
    Expected<void> writeBucket(size_t level, const ReadoutKey& key, Bucket& bucket);
    Expected<void> write(const HistoryBatch& batch);
    Expected<int> pruneReadout(const ReadoutKey& key, qint64 cutoffMs, int maxRows);
};

Expected<ReadoutState*> HistoryStore::Private::state(const ReadoutKey& key, qint64 t)
{
    auto found = readouts.find(key);
    if (found != readouts.end())
        return &*found;
    // First seen since the store was opened: the value in force before t.
    ReadoutState state;
    QSqlQuery query(db());
    if (auto ok = runWith(query,
                          QStringLiteral("SELECT value FROM readings WHERE furnace=? AND "
                                         "readout=? AND t<=? ORDER BY t DESC LIMIT 1"),
                          {key.furnace, key.readout, t});
        !ok)
        return ok.error();
    if (query.next()) {
        state.hasValue = true;
        state.value = optionalDouble(query.value(0));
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
    for (const Reading& r : batch.readings) {
        const ReadoutKey key{r.furnace, r.readout};
        Expected<ReadoutState*> found = state(key, r.t);
        if (!found)
            return found.error();
        ReadoutState& s = **found;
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
            return {};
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

Expected<int> HistoryStore::Private::pruneReadout(const ReadoutKey& key, qint64 cutoffMs,
                                                  int maxRows)
{
    // The row in force at the cutoff stays: the value from then on is known.
    QSqlQuery query(db());
    if (auto ok = runWith(query,
                          QStringLiteral("SELECT t FROM readings WHERE furnace=? AND "
                                         "readout=? AND t<? ORDER BY t LIMIT 1 OFFSET ?"),
                          {key.furnace, key.readout, cutoffMs, maxRows});
        !ok)
        return ok.error();
    // Below the maxRows+1-th old row, or below the one in force at the cutoff.
    qint64 below = 0;
    if (query.next()) {
        below = query.value(0).toLongLong();
    } else {
        QSqlQuery last(db());
        if (auto ok = runWith(last,
                              QStringLiteral("SELECT max(t) FROM readings WHERE furnace=? "
                                             "AND readout=? AND t<=?"),
                              {key.furnace, key.readout, cutoffMs});
            !ok)
            return ok.error();
        if (!last.next() || last.value(0).isNull())
            return 0;
        below = last.value(0).toLongLong();
    }
    QSqlQuery remove(db());
    if (auto ok = runWith(remove,
                          QStringLiteral("DELETE FROM readings WHERE furnace=? AND "
                                         "readout=? AND t<?"),
                          {key.furnace, key.readout, below});
        !ok)
        return ok.error();
    return remove.numRowsAffected();
}

Expected<int> HistoryStore::pruneStep(qint64 cutoffMs, int maxRows)
{
    if (auto ok = d->exec(QStringLiteral("BEGIN IMMEDIATE")); !ok)
        return ok.error();
    const auto step = [&]() -> Expected<int> {
        int removed = 0;
        Expected<QVector<std::pair<int, QString>>> keys = readoutKeys(d->db(), d->path, {});
        if (!keys)
            return keys.error();
        for (const auto& [furnace, readout] : *keys) {
            if (removed >= maxRows)
                break;
            Expected<int> gone = d->pruneReadout({furnace, readout}, cutoffMs, maxRows - removed);
            if (!gone)
                return gone;
            removed += *gone;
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
    }();
    Expected<void> committed =
        step ? d->exec(QStringLiteral("COMMIT")) : Expected<void>(step.error());
    if (!committed) {
        d->exec(QStringLiteral("ROLLBACK"));
        d->readouts.clear();
        return committed.error();
    }
    return step;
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
