#pragma once

#include "core/history/HistoryRecords.h"
#include "history/HistoryStore.h"

#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <memory>

namespace zel::test {

// 16 Dec 2026 08:30 UTC, in the store's milliseconds.
inline constexpr qint64 kT0 = 1797409800000;
inline constexpr qint64 kSecond = 1000;
inline constexpr qint64 kMinute = 60 * kSecond;
inline constexpr qint64 kHour = 60 * kMinute;
inline constexpr qint64 kDay = 24 * kHour;

inline Reading reading(qint64 t, int furnace, const char* readout, std::optional<double> value)
{
    return Reading{t, furnace, QString::fromLatin1(readout), value};
}

inline std::unique_ptr<HistoryStore> openStore(const QString& path, bool keepOutbox = false)
{
    Expected<std::unique_ptr<HistoryStore>> opened = HistoryStore::open(path, keepOutbox);
    if (!opened) {
        qWarning("%s", qPrintable(opened.error().message));
        return nullptr;
    }
    return opened.takeValue();
}

// Reads the file with a connection of the test's own, as another tool would.
class SqlPeek
{
public:
    explicit SqlPeek(const QString& path) : m_name(QStringLiteral("peek-%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~SqlPeek() { QSqlDatabase::removeDatabase(m_name); }

    QList<QVariantList> rows(const QString& sql) const
    {
        QList<QVariantList> rows;
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (!query.exec(sql))
            return rows;
        while (query.next()) {
            QVariantList row;
            // NULL comes back as a null text: kept as no value at all.
            for (int i = 0; i < query.record().count(); ++i)
                row << (query.value(i).isNull() ? QVariant() : query.value(i));
            rows << row;
        }
        return rows;
    }
    QVariant one(const QString& sql) const { return rows(sql).value(0).value(0); }
    // One statement with values bound in order; the rows it changed, -1 on a failure.
    int change(const QString& sql, const QVariantList& values) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (!query.prepare(sql))
            return -1;
        for (const QVariant& value : values)
            query.addBindValue(value);
        return query.exec() ? query.numRowsAffected() : -1;
    }

private:
    QString m_name;
};

// Runs a store's steps (packing or pruning) until one moves nothing; false
// on a failure, or when they never end.
template <typename Step> bool untilNone(Step step)
{
    for (int round = 0; round < 1000; ++round) {
        const Expected<int> moved = step();
        if (!moved) {
            qWarning("%s", qPrintable(moved.error().message));
            return false;
        }
        if (*moved == 0)
            return true;
    }
    return false;
}

inline bool packAll(HistoryStore& store, qint64 cutoffMs, int maxRows = 1)
{
    return untilNone([&] { return store.packStep(cutoffMs, maxRows); });
}

// A readout left unpruned counts as a failure.
inline bool pruneAll(HistoryStore& store, qint64 cutoffMs)
{
    return untilNone([&]() -> Expected<int> {
        const Expected<PruneOutcome> step = store.pruneStep(cutoffMs, 1);
        if (!step)
            return step.error();
        if (step->skipped)
            return *step->skipped;
        return step->removed;
    });
}

} // namespace zel::test
