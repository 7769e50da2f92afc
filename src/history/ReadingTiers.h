#pragma once

#include "core/Expected.h"
#include "core/history/PackedReadings.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace zel {

// A readout's changes live in two tiers: the recent ones as plain rows of
// `readings`, older ones in `readings_packed`, one block per readout and UTC
// hour. These read both as one, in time order, as if all were plain. Where
// both hold a change at the same time the plain row counts: it came later
// (after the clock was set back) and has not yet been packed.

inline constexpr qint64 kPackedBlockMs = 3'600'000;

inline constexpr char kPackedSchema[] =
    "CREATE TABLE IF NOT EXISTS readings_packed(furnace INTEGER NOT NULL, readout TEXT NOT NULL, "
    "t INTEGER NOT NULL, count INTEGER NOT NULL, data BLOB NOT NULL, "
    "PRIMARY KEY(furnace, readout, t)) WITHOUT ROWID";

// One readout of a store, on one connection.
struct ReadoutTiers
{
    QSqlDatabase db;
    QString path;
    int furnace = 0;
    QString readout;
    // False: the file was made before readings were packed, and has no
    // packed tier until its writer opens it.
    bool hasPacked = true;
    // Where given, a block that cannot be read (damaged, or written by a
    // later version) is named here and read as no reading from its hour's
    // start on, so the rest stays readable; without it, such a block is an
    // error. Only readers give it: a writer never builds on a guess.
    QStringList* unreadable = nullptr;

    // The latest change at or before t; none when the readout has none that early.
    Expected<std::optional<TimedValue>> inForce(qint64 t) const;
    // The changes in (fromMs, toMs], in time order.
    Expected<QVector<TimedValue>> between(qint64 fromMs, qint64 toMs) const;
    // The time of the first or the last change; none when there is none.
    Expected<std::optional<qint64>> edge(bool latest) const;
    // The block of the hour from hourMs on; empty when there is none.
    Expected<QVector<TimedValue>> block(qint64 hourMs) const;
    // A block's points, or an error that names the block (a gap, where
    // unreadable blocks are only noted).
    Expected<QVector<TimedValue>> unpack(const QByteArray& data, qint64 hourMs) const;
};

// Both in time order; on equal times the plain one is kept.
QVector<TimedValue> mergeTiers(const QVector<TimedValue>& packed, const QVector<TimedValue>& plain);

} // namespace zel
