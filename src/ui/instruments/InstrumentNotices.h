#pragma once

#include "instruments/LineReport.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimer>

namespace zel {

class Clock;

// What the operator learns of the instrument lines in the notice box: one
// entry per line, kept up to date in place ("not answering since ...", then
// "answers again since ..."), one per readout that gets no reading from a
// line that answers, and, once a run, a line that answers late or cannot
// keep its poll_ms. A line or readout that fails now and then keeps one
// entry counted over its latest polls rather than one per failure.
//
// An entry is told at once the first time; later changes (a failure, its
// end, failing now and then) bring a box the operator put away back at most
// once per kBringBackMs for the same entry, so a flaky line cannot keep
// pushing it in front of them. Counts and times only move an entry still in
// sight, at most once a second.
class InstrumentNotices
{
public:
    // Good rounds in a row that end an outage, and failed rounds in a row
    // that make one of a line or readout that was failing now and then.
    static constexpr int kSteadyRounds = 3;
    // The polls a failing-now-and-then entry counts over.
    static constexpr int kWindowPolls = 60;
    static constexpr qint64 kBringBackMs = 10 * 60 * 1000;
    // Rounds in a row whose own work takes longer than poll_ms before that is told.
    static constexpr int kSlowRounds = 3;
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
        Quiet,      // never failed, or its end told
        Down,       // failed every round since `since`
        Recovering, // down, then good in the latest rounds, not yet enough
        Unsteady,   // fails now and then: failures with good rounds between
    };
    enum class Ended
    {
        Nothing,
        Outage,
        Unsteadiness,
    };
    // Which of the latest polls failed, newest in the lowest bit.
    struct PollWindow
    {
        quint64 failed = 0;
        int polls = 0;
        void add(bool fails);
        int failures() const;
    };
    struct Episode
    {
        Phase phase = Phase::Quiet;
        Ended ended = Ended::Nothing; // what a quiet entry tells
        PollWindow window;
        QDateTime began;        // the first failure since the subject was last quiet
        QDateTime since;        // when it went down, or when it came back
        QDateTime runSince;     // the first failure of the failing run under way
        QDateTime recoveringAt; // the first good round of the good run under way
        QDateTime lastFailAt;
        qint64 outageMs = 0; // how long the ended outage lasted
        QString reason;
        int run = 0;        // failed rounds in a row
        int goodRounds = 0; // good rounds in a row
        bool owed = false;  // a change untold: the box was put away and brought back lately
        bool stale = false; // the entry in the box is behind
    };
    enum class Step
    {
        None,
        Changed, // a new state: told, bringing the entry back if need be
        Moved,   // a count, time or reason that only an entry in sight shows
    };
    // A notice told once a run: a figure against the line's setting.
    struct OneTime
    {
        bool told = false;
        bool stale = false;
        int ms = -1;
        int settingMs = 0;
        QString text;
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
        OneTime late;
        OneTime slow;
        int slowRounds = 0; // in a row
    };
    // What the box has been told under a key.
    struct Shown
    {
        bool told = false;
        QDateTime broughtBackAt;
    };

    static Step step(Episode& episode, bool fails, const QString& reason, const QDateTime& at);
    template <typename MakeText>
    void tell(const QString& key, Episode& episode, Step step, MakeText&& text);
    bool mayShow(const QString& key);
    void timingReported(const QString& port, Line& line, const LineReport& report);
    void tellOnce(const QString& key, OneTime& notice, int ms, int settingMs, const QString& text);
    void readoutsReported(const QString& port, Line& line, const LineReport& report,
                          const QDateTime& at);
    void follow();
    void flush();
    QString lineText(const QString& port, const Line& line) const;
    QString readoutText(const QString& port, int index, const Episode& episode) const;
    // "failed 12 of the last 60 polls, the latest at 12:00:59"
    static QString windowText(const Episode& episode);
    // " (8.6 s)": how long it has been down; empty in its first round.
    static QString lengthText(const Episode& episode);

    const Clock& m_clock;
    QHash<QString, Line> m_lines;
    QHash<int, ReadoutName> m_readoutNames;
    QHash<QString, Shown> m_shown;
    QTimer m_flush;
};

} // namespace zel
