#pragma once

#include <QString>
#include <QVector>

#include <optional>

namespace zel {

// One change of a readout as the history keeps it: the value holds from t
// until the next reading of the same readout.
struct Reading
{
    qint64 t = 0;                // milliseconds since 1970-01-01 UTC
    int furnace = 0;             // 1 to 4
    QString readout;             // without its furnace prefix: "Edit_LV", "Edit_TC1"
    std::optional<double> value; // none: no reading

    bool operator==(const Reading&) const = default;
};

// Something the console did or saw, kept beside the readings.
struct HistoryEvent
{
    qint64 t = 0;
    std::optional<int> furnace; // none: the console as a whole
    QString kind;
    QString text;

    bool operator==(const HistoryEvent&) const = default;
};

// The kinds of event, as tools that read the store see them.
namespace eventkind {
inline constexpr char kStart[] = "start";
inline constexpr char kClose[] = "close";
inline constexpr char kLine[] = "line";         // a line stops or starts answering
inline constexpr char kExport[] = "export";     // a log written to a file
inline constexpr char kInterval[] = "interval"; // the operator's sampling interval
inline constexpr char kAlarm[] = "alarm";       // raised, acknowledged, returned, cleared
inline constexpr char kStore[] = "store";       // the history itself: pruned, resent
} // namespace eventkind

// What is waiting to be written, handed from the window's thread to the writer.
struct HistoryBatch
{
    QVector<Reading> readings;
    QVector<HistoryEvent> events;
    bool isEmpty() const { return readings.isEmpty() && events.isEmpty(); }
};

} // namespace zel
