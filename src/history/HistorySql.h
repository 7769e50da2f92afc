#pragma once

#include "core/Expected.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace zel {

// What the store's writer and its readers share about the file.

inline constexpr char kSqliteDriver[] = "QSQLITE";

// A roll-up of the readings: per readout and bucket of time, the least and
// greatest value the readout had in it (the value in force when the bucket
// began included), the last, and whether it had no reading at some time.
// A bucket without a change has no row: the previous bucket's last holds.
struct RollupLevel
{
    const char* table;
    qint64 ms;
};

inline constexpr std::array<RollupLevel, 3> kRollupLevels = {{
    {"readings_minute", 60'000},
    {"readings_10minutes", 600'000},
    {"readings_hour", 3'600'000},
}};

inline QString rollupSchema(const RollupLevel& level)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1(furnace INTEGER NOT NULL, readout TEXT "
                          "NOT NULL, t INTEGER NOT NULL, least REAL, greatest REAL, last REAL, "
                          "gap INTEGER NOT NULL, PRIMARY KEY(furnace, readout, t)) WITHOUT ROWID")
        .arg(QLatin1String(level.table));
}

inline qint64 bucketStart(qint64 t, qint64 ms)
{
    const qint64 start = t - t % ms;
    return t % ms < 0 ? start - ms : start;
}

inline Error sqlError(const QString& path, const QSqlError& error)
{
    const QString reason = error.text().trimmed();
    return Error{QStringLiteral("%1: %2").arg(path, reason), reason};
}

// Each store and reader has a connection of its own, under a name no other
// uses, as Qt's connections belong to the thread that made them.
inline QString newConnectionName(const QString& prefix)
{
    static QAtomicInteger<quint64> count;
    return QStringLiteral("%1-%2").arg(prefix).arg(count.fetchAndAddRelaxed(1));
}

// A read of the file: prepared, bound in order and run, its rows read once
// from the first on.
inline Expected<QSqlQuery> selectRows(const QSqlDatabase& db, const QString& path,
                                      const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return sqlError(path, query.lastError());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        return sqlError(path, query.lastError());
    return query;
}

inline std::optional<double> optionalDouble(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toDouble();
}

// The (furnace, readout) pairs one table of readings holds, in order, one
// index seek each rather than a scan of every row; of one furnace only when
// given.
inline Expected<QVector<std::pair<int, QString>>> readoutKeysOf(const QSqlDatabase& db,
                                                                const QString& path,
                                                                const QString& table,
                                                                std::optional<int> furnace)
{
    QVector<std::pair<int, QString>> keys;
    const QString sql =
        furnace ? QStringLiteral("WITH RECURSIVE k(f, r) AS (SELECT ?, (SELECT min(readout) FROM "
                                 "%1 WHERE furnace=?) UNION ALL SELECT f, (SELECT "
                                 "min(readout) FROM %1 WHERE furnace=f AND readout>r) FROM k "
                                 "WHERE r IS NOT NULL) SELECT f, r FROM k WHERE r IS NOT NULL")
                : QStringLiteral(
                      "WITH RECURSIVE k(f, r) AS (SELECT furnace, readout FROM (SELECT furnace, "
                      "readout FROM %1 ORDER BY furnace, readout LIMIT 1) UNION ALL SELECT "
                      "coalesce((SELECT furnace FROM %1 WHERE furnace=f AND readout>r "
                      "ORDER BY readout LIMIT 1), (SELECT furnace FROM %1 WHERE furnace>f "
                      "ORDER BY furnace, readout LIMIT 1)), coalesce((SELECT readout FROM "
                      "%1 WHERE furnace=f AND readout>r ORDER BY readout LIMIT 1), "
                      "(SELECT readout FROM %1 WHERE furnace>f ORDER BY furnace, readout "
                      "LIMIT 1)) FROM k WHERE f IS NOT NULL) SELECT f, r FROM k WHERE f IS NOT "
                      "NULL");
    Expected<QSqlQuery> run = selectRows(
        db, path, sql.arg(table), furnace ? QVariantList{*furnace, *furnace} : QVariantList{});
    if (!run)
        return run.error();
    QSqlQuery query = run.takeValue();
    while (query.next())
        keys.append({query.value(0).toInt(), query.value(1).toString()});
    return keys;
}

// The (furnace, readout) pairs with readings in either tier, plain rows or
// packed blocks (when the file has that tier), in order.
inline Expected<QVector<std::pair<int, QString>>> readoutKeys(const QSqlDatabase& db,
                                                              const QString& path,
                                                              std::optional<int> furnace,
                                                              bool hasPacked = true)
{
    Expected<QVector<std::pair<int, QString>>> plain =
        readoutKeysOf(db, path, QStringLiteral("readings"), furnace);
    if (!plain || !hasPacked)
        return plain;
    Expected<QVector<std::pair<int, QString>>> packed =
        readoutKeysOf(db, path, QStringLiteral("readings_packed"), furnace);
    if (!packed)
        return packed;
    QVector<std::pair<int, QString>> keys = *plain + *packed;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

} // namespace zel
