#pragma once

#include <QString>

namespace zel {

enum class HistoryDatabase
{
    None,       // database=none: no history kept
    Sqlite,     // history.sqlite in the working folder only
    Postgresql, // also sent to a plant's server; the local store keeps what waits
};

inline constexpr int kDefaultRetentionDays = 400;
// The most recent days stay plain rows of the readings table, which plant
// tools query directly; older readings are packed an hour a block.
inline constexpr int kDefaultPlainDays = 1;
inline constexpr char kHistoryFileName[] = "history.sqlite";

// The [history] section of the instruments file. Without the section the
// history is kept in history.sqlite with the defaults below.
struct HistorySettings
{
    HistoryDatabase database = HistoryDatabase::Sqlite;
    int retentionDays = kDefaultRetentionDays;
    // PostgreSQL, as libpq takes them; an empty host or user is libpq's
    // default. No password: ~/.pgpass or the service file gives it.
    QString host;
    int port = 5432;
    QString dbname;
    QString user;
    // The console's name in the shared tables; the reader fills in the host
    // name when the file gives none.
    QString console;
    // Last, so that the fields above keep their places in brace lists.
    int plainDays = kDefaultPlainDays;

    bool operator==(const HistorySettings&) const = default;
};

} // namespace zel
