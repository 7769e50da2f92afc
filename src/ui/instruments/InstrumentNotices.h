#pragma once

#include "instruments/LineReport.h"

#include <QHash>
#include <QString>
#include <QTime>
#include <QTimer>

namespace zel {

class Clock;

// What the operator learns of the instrument lines in the notice box: one
// entry per line, kept up to date in place ("not answering since ...", then
// "answers again since ..."), and one per readout that gets no reading from
// a line that answers. Each change is told once: a new failure or its end
// opens the box; a new count or reason only updates an entry still in
// sight, at most once a second, so a box put away stays away while nothing
// changes.
class InstrumentNotices
{
public:
    // A failure ends once the line or readout has done well this many rounds
    // in a row, so one that fails every other poll is one entry, not a flap.
    static constexpr int kSteadyRounds = 3;
    static constexpr int kFlushMs = 1000;

    explicit InstrumentNotices(const Clock& clock);

    // `who` names the furnaces the line serves ("Furnace 1", "Furnaces 1, 3").
    void describe(const QString& port, const QString& who, const QString& device);
    // A readout by its place in the site file's list: its name and furnace.
    void describeReadout(int index, const QString& who, const QString& name);
    // A line's poll round.
    void reported(const LineReport& report);

private:
    enum class Phase
    {
        Quiet,      // no failure, or its end told
        Failing,    // told, and failed in the latest round
        Recovering, // told, and done well in the latest rounds, not yet enough
    };
    struct Episode
    {
        Phase phase = Phase::Quiet;
        QTime since;        // when the failure began, or when it ended
        QTime recoveringAt; // the first good round of the run under way
        QString reason;
        qint64 rounds = 0;  // rounds failed since it began
        int goodRounds = 0; // good rounds in a row
        bool ended = false; // the end has been told: the entry says so
        bool stale = false; // the entry in the box is behind
    };
    enum class Step
    {
        None,
        Began,
        Ended,
        Moved, // a count or reason that only an entry in sight shows
    };
    struct ReadoutName
    {
        QString who;
        QString name;
    };
    struct Line
    {
        QString who;
        QString device;
        Episode state;
        QHash<int, Episode> readouts; // only those that have failed
    };

    static Step step(Episode& episode, bool fails, const QString& reason, const QTime& at);
    // A failure's start and end are told, opening the box if need be.
    static bool tells(Step step);
    void follow(const QString& key, Episode& episode);
    void flush();
    void readoutsReported(const QString& port, Line& line, const LineReport& report,
                          const QTime& at);
    QString lineText(const QString& port, const Line& line) const;
    QString readoutText(const QString& port, int index, const Episode& episode) const;

    const Clock& m_clock;
    QHash<QString, Line> m_lines;
    QHash<int, ReadoutName> m_readoutNames;
    QTimer m_flush;
};

} // namespace zel
