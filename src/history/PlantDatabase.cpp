#include "PlantDatabase.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>
#include <QVariantList>

#include <initializer_list>

namespace zel {

namespace {

// The driver Debian ships as libqt6sql6-psql.
constexpr char kDriver[] = "QPSQL";
// libpq gives up on a server that does not answer after this many seconds,
// so an unreachable host never holds the writer for long; a statement that
// waits on a lock as long is cancelled.
constexpr char kConnectOptions[] = "connect_timeout=5;application_name=zel-furnace-controller";
constexpr int kStatementTimeoutMs = 30'000;
// Held while the tables are made: consoles starting together would
// otherwise race on CREATE TABLE IF NOT EXISTS and one of them fail on a
// duplicate type name. Any fixed number no other tool of the plant uses.
constexpr qint64 kSchemaLockKey = 0x7a656c68697374; // "zelhist"

constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS readings(console TEXT NOT NULL, t BIGINT NOT NULL, "
    "furnace INTEGER NOT NULL, readout TEXT NOT NULL, value DOUBLE PRECISION)",
    "CREATE TABLE IF NOT EXISTS events(console TEXT NOT NULL, t BIGINT NOT NULL, "
    "furnace INTEGER, kind TEXT NOT NULL, text TEXT NOT NULL)",
    // Per console and local store, the last sequence number the server holds.
    "CREATE TABLE IF NOT EXISTS history_received(console TEXT NOT NULL, store TEXT NOT NULL, "
    "seq BIGINT NOT NULL, PRIMARY KEY(console, store))",
    // Dashboards ask for one console's furnace over a span, or its events.
    "CREATE INDEX IF NOT EXISTS readings_console_furnace_t ON readings(console, furnace, t)",
    "CREATE INDEX IF NOT EXISTS events_console_t ON events(console, t)",
};

QAtomicInteger<quint64> connectionCount;

Error sqlError(const QString& what, const QSqlError& error)
{
    // Only the server's or libpq's own words: the settings hold no password
    // and the connection's options are never part of the text.
    const QString reason = error.text().trimmed();
    return Error{QStringLiteral("%1: %2").arg(what, reason), reason};
}

QVariant nullable(const std::optional<double>& value)
{
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
}

QVariant nullable(const std::optional<int>& value)
{
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Int));
}

// The driver sends a null QString as NULL, which the NOT NULL text columns
// refuse: an event without a text has an empty one.
QString notNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

struct PlantDatabase::Private
{
    QString connectionName;
    QString console;
    // Set when a statement failed: the link may be gone (a server restart),
    // so the next call opens it anew before anything else.
    bool suspect = false;

    QSqlDatabase db() const { return QSqlDatabase::database(connectionName, false); }

    Expected<void> exec(QSqlQuery& query, const QString& what)
    {
        if (query.exec())
            return {};
        suspect = true;
        return sqlError(what, query.lastError());
    }

    // Statements the server cannot prepare (SET, CREATE) go as plain text.
    Expected<void> execText(const QString& statement, const QString& what)
    {
        QSqlQuery query(db());
        if (query.exec(statement))
            return {};
        suspect = true;
        return sqlError(what, query.lastError());
    }

    Expected<void> open()
    {
        QSqlDatabase database = db();
        database.close();
        if (!database.open()) {
            suspect = true;
            return sqlError(QStringLiteral("The plant's history server cannot be reached"),
                            database.lastError());
        }
        // The notices ("already exists, skipping") would only fill the log.
        const QString session[] = {
            QStringLiteral("SET statement_timeout = %1").arg(kStatementTimeoutMs),
            QStringLiteral("SET client_min_messages = warning")};
        for (const QString& statement : session) {
            if (auto done = execText(statement, QStringLiteral("The plant's history server "
                                                               "refused the session"));
                !done)
                return done;
        }
        suspect = false;
        return {};
    }

    Expected<void> reopenIfSuspect() { return suspect ? open() : Expected<void>(); }

    Expected<void> makeTables()
    {
        QSqlDatabase database = db();
        const QString what = QStringLiteral("The plant's history tables cannot be made");
        if (!database.transaction()) {
            suspect = true;
            return sqlError(what, database.lastError());
        }
        Expected<void> done =
            execText(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLockKey), what);
        for (const char* statement : kSchema) {
            if (!done)
                break;
            done = execText(QString::fromLatin1(statement), what);
        }
        if (done && !database.commit()) {
            suspect = true;
            done = sqlError(what, database.lastError());
        }
        if (!done)
            database.rollback();
        return done;
    }

    // The server's mark for the store, locked until the transaction ends,
    // so two writers of one store (a copied store file) cannot both add rows.
    Expected<qint64> lockMark(const QString& storeId)
    {
        const QString what = QStringLiteral("The plant's history server cannot be written");
        QSqlQuery insert(db());
        insert.prepare(QStringLiteral("INSERT INTO history_received(console, store, seq) "
                                      "VALUES(:console, :store, 0) ON CONFLICT DO NOTHING"));
        insert.bindValue(QStringLiteral(":console"), console);
        insert.bindValue(QStringLiteral(":store"), storeId);
        if (auto done = exec(insert, what); !done)
            return done.error();
        QSqlQuery select(db());
        select.prepare(QStringLiteral("SELECT seq FROM history_received "
                                      "WHERE console = :console AND store = :store FOR UPDATE"));
        select.bindValue(QStringLiteral(":console"), console);
        select.bindValue(QStringLiteral(":store"), storeId);
        if (auto done = exec(select, what); !done)
            return done.error();
        return select.next() ? select.value(0).toLongLong() : 0;
    }

    Expected<void> insertRows(const HistoryBatch& batch)
    {
        const QString what = QStringLiteral("The plant's history server cannot be written");
        // Inside the transaction a batch costs one round trip per row and no
        // commit each: a few milliseconds for a thousand rows.
        if (!batch.readings.isEmpty()) {
            QVariantList consoles, times, furnaces, readouts, values;
            for (const Reading& reading : batch.readings) {
                consoles << console;
                times << reading.t;
                furnaces << reading.furnace;
                readouts << notNull(reading.readout);
                values << nullable(reading.value);
            }
            QSqlQuery query(db());
            query.prepare(
                QStringLiteral("INSERT INTO readings(console, t, furnace, readout, value) "
                               "VALUES(?, ?, ?, ?, ?)"));
            for (const QVariantList* column : {&consoles, &times, &furnaces, &readouts, &values})
                query.addBindValue(*column);
            if (!query.execBatch()) {
                suspect = true;
                return sqlError(what, query.lastError());
            }
        }
        if (!batch.events.isEmpty()) {
            QVariantList consoles, times, furnaces, kinds, texts;
            for (const HistoryEvent& event : batch.events) {
                consoles << console;
                times << event.t;
                furnaces << nullable(event.furnace);
                kinds << notNull(event.kind);
                texts << notNull(event.text);
            }
            QSqlQuery query(db());
            query.prepare(QStringLiteral("INSERT INTO events(console, t, furnace, kind, text) "
                                         "VALUES(?, ?, ?, ?, ?)"));
            for (const QVariantList* column : {&consoles, &times, &furnaces, &kinds, &texts})
                query.addBindValue(*column);
            if (!query.execBatch()) {
                suspect = true;
                return sqlError(what, query.lastError());
            }
        }
        return {};
    }

    Expected<void> setMark(const QString& storeId, qint64 seq)
    {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("UPDATE history_received SET seq = :seq "
                                     "WHERE console = :console AND store = :store"));
        query.bindValue(QStringLiteral(":seq"), seq);
        query.bindValue(QStringLiteral(":console"), console);
        query.bindValue(QStringLiteral(":store"), storeId);
        return exec(query, QStringLiteral("The plant's history server cannot be written"));
    }

    Expected<void> storeLocked(const QString& storeId, const Outbox& outbox)
    {
        auto mark = lockMark(storeId);
        if (!mark)
            return mark.error();
        if (*mark >= outbox.lastSeq)
            return {}; // all of it arrived before; the answer was lost on the way back
        if (*mark >= outbox.firstSeq) {
            // Rows within a batch carry no number of their own, so a batch
            // the server holds in part cannot be sent without doubling some.
            return Error{QStringLiteral("The plant's history server holds rows %1 to %2 of store "
                                        "%3 in part (up to %4)")
                             .arg(outbox.firstSeq)
                             .arg(outbox.lastSeq)
                             .arg(storeId)
                             .arg(*mark)};
        }
        if (auto done = insertRows(outbox.batch); !done)
            return done;
        return setMark(storeId, outbox.lastSeq);
    }
};

PlantDatabase::PlantDatabase(std::unique_ptr<Private> d) : d(std::move(d)) {}

PlantDatabase::~PlantDatabase()
{
    const QString name = d->connectionName;
    {
        QSqlDatabase database = d->db();
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
}

Expected<std::unique_ptr<PlantDatabase>> PlantDatabase::connect(const HistorySettings& settings)
{
    if (!QSqlDatabase::isDriverAvailable(QString::fromLatin1(kDriver))) {
        return Error{
            QStringLiteral("The PostgreSQL driver for Qt (libqt6sql6-psql) is not installed"),
            QStringLiteral("no QPSQL driver")};
    }
    auto d = std::make_unique<Private>();
    d->connectionName = QStringLiteral("zel-plant-%1").arg(connectionCount.fetchAndAddRelaxed(1));
    d->console = settings.console.isEmpty() ? QSysInfo::machineHostName() : settings.console;
    {
        QSqlDatabase database =
            QSqlDatabase::addDatabase(QString::fromLatin1(kDriver), d->connectionName);
        // Empty host or user: libpq's defaults (its socket, the login name);
        // the password, if any, comes from ~/.pgpass or the service file.
        if (!settings.host.isEmpty())
            database.setHostName(settings.host);
        database.setPort(settings.port);
        database.setDatabaseName(settings.dbname);
        if (!settings.user.isEmpty())
            database.setUserName(settings.user);
        database.setConnectOptions(QString::fromLatin1(kConnectOptions));
    }
    // From here the destructor removes the connection whatever happens.
    std::unique_ptr<PlantDatabase> plant(new PlantDatabase(std::move(d)));
    if (auto opened = plant->d->open(); !opened)
        return opened.error();
    if (auto made = plant->d->makeTables(); !made)
        return made.error();
    return plant;
}

Expected<qint64> PlantDatabase::receivedUpTo(const QString& storeId)
{
    if (auto opened = d->reopenIfSuspect(); !opened)
        return opened.error();
    QSqlQuery query(d->db());
    query.prepare(QStringLiteral("SELECT seq FROM history_received "
                                 "WHERE console = :console AND store = :store"));
    query.bindValue(QStringLiteral(":console"), d->console);
    query.bindValue(QStringLiteral(":store"), storeId);
    if (auto done = d->exec(query, QStringLiteral("The plant's history server cannot be read"));
        !done)
        return done.error();
    return query.next() ? query.value(0).toLongLong() : 0;
}

Expected<void> PlantDatabase::store(const QString& storeId, const Outbox& outbox)
{
    if (outbox.isEmpty())
        return {};
    if (auto opened = d->reopenIfSuspect(); !opened)
        return opened;
    QSqlDatabase database = d->db();
    if (!database.transaction()) {
        d->suspect = true;
        return sqlError(QStringLiteral("The plant's history server cannot be written"),
                        database.lastError());
    }
    Expected<void> done = d->storeLocked(storeId, outbox);
    if (done && !database.commit()) {
        // The commit may have arrived even so; the mark tells on the next send.
        d->suspect = true;
        done = sqlError(QStringLiteral("The plant's history server cannot be written"),
                        database.lastError());
    }
    if (!done)
        database.rollback();
    return done;
}

Expected<int> forwardOutbox(HistoryStore& store, PlantDatabase& plant, int maxRowsPerBatch)
{
    const QString storeId = store.storeId();
    // What an earlier send left behind (its answer lost) is already there.
    auto received = plant.receivedUpTo(storeId);
    if (!received)
        return received.error();
    if (*received > 0) {
        if (auto dropped = store.dropOutbox(*received); !dropped)
            return dropped.error();
    }
    int sent = 0;
    for (;;) {
        auto outbox = store.outbox(maxRowsPerBatch);
        if (!outbox)
            return outbox.error();
        if (outbox->isEmpty())
            return sent;
        if (auto stored = plant.store(storeId, *outbox); !stored)
            return stored.error();
        // Failing here costs nothing: the next call drops it by the mark.
        if (auto dropped = store.dropOutbox(outbox->lastSeq); !dropped)
            return dropped.error();
        sent += int(outbox->batch.readings.size() + outbox->batch.events.size());
    }
}

} // namespace zel
