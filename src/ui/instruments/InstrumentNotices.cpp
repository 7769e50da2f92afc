/*
 * Turns the report of each poll round into entries in the shared notice box, without letting a
 * flaky line flood it. A report enters through reported(), which runs the line, and then its
 * readouts if the line answered, through the state machine in step(). tell() acts on the resulting
 * Step: it writes the entry, leaves it owed for a later round, or marks it stale for the flush
 * timer. Episodes live in m_lines, while m_shown keeps the bring-back limit per key and outlives a
 * cleared episode. describe() and describeReadout() supply the names, so they belong before the
 * first report.
 */
#include "InstrumentNotices.h"

#include "core/time/Clock.h"
#include "ui/instruments/LineTexts.h"
#include "ui/safety/ErrorBox.h"

#include <bit>
#include <utility>

namespace zel {

namespace {

// The reason a reply decoder gives when the reply holds no number at all.
constexpr QLatin1String kNoNumber("no number in the reply");

// The same key reports, looks up and updates an entry, so these helpers are the one place that
// spells it: port COM3 gives "instrument/COM3/line".
QString lineKey(const QString& port)
{
    return QStringLiteral("instrument/%1/line").arg(port);
}

// The trailing slash makes this the common prefix of one port's readout keys and of none of its
// other entries, so reported() can name them together.
QString readoutsKey(const QString& port)
{
    return QStringLiteral("instrument/%1/readout/").arg(port);
}

QString readoutKey(const QString& port, int index)
{
    return readoutsKey(port) + QString::number(index);
}

QString lateKey(const QString& port)
{
    return QStringLiteral("instrument/%1/late").arg(port);
}

QString slowKey(const QString& port)
{
    return QStringLiteral("instrument/%1/slow").arg(port);
}

QString timeText(const QDateTime& at)
{
    return noticeTime(at.time());
}

} // namespace

// Bit 0 becomes the newest poll and the mask drops the bit that has left the window. With 60 polls
// the mask keeps bits 0 to 59, so a failure still counts after 59 later polls and is gone after
// the 60th.
void InstrumentNotices::PollWindow::add(bool fails)
{
    // The window must stay below 64 polls: shifting a 64-bit value by 64 is undefined.
    constexpr quint64 kAll = (quint64(1) << kWindowPolls) - 1;
    failed = ((failed << 1) | (fails ? 1 : 0)) & kAll;
    // Stops at the window's size, so a young episode reads "of the last 5 polls" rather than
    // claiming polls it never saw.
    polls = qMin(polls + 1, kWindowPolls);
}

int InstrumentNotices::PollWindow::failures() const
{
    return std::popcount(failed);
}

InstrumentNotices::InstrumentNotices(const Clock& clock) : m_clock(clock)
{
    m_flush.setSingleShot(true);
    m_flush.setInterval(kFlushMs);
    // The class is no QObject, so the timer itself is the context. As a member it goes when this
    // object does, and the lambda cannot run on a dead `this`.
    QObject::connect(&m_flush, &QTimer::timeout, &m_flush, [this] { flush(); });
}

// Changes only the names; a line already being followed keeps its episode. A port reported without
// this call would show an empty device in its entry.
void InstrumentNotices::describe(const QString& port, const QString& who, const QString& device)
{
    Line& line = m_lines[port];
    line.who = who;
    line.device = device;
}

void InstrumentNotices::describeReadout(int index, const QString& who, const QString& name)
{
    m_readoutNames.insert(index, ReadoutName{who, name});
}

// Advances one episode by one round and says how the box should react; lines and readouts share
// it. Two failed rounds give Changed, then Moved. Two good rounds then give None while Recovering,
// and a third good one gives Changed, with the outage measured from the first failure to the first
// good round.
InstrumentNotices::Step InstrumentNotices::step(Episode& episode, bool fails, const QString& reason,
                                                const QDateTime& at)
{
    // Added before the phase is judged, so the window already holds this round. That is why a
    // fresh failure is compared with 1 below and not with 0.
    episode.window.add(fails);
    if (fails) {
        // Kept in every phase, because an unsteady subject may later need it to date its outage.
        if (episode.run++ == 0)
            episode.runSince = at;
        episode.goodRounds = 0;
        episode.lastFailAt = at;
        episode.reason = reason;
        switch (episode.phase) {
        case Phase::Quiet:
            episode.began = at;
            episode.ended = Ended::Nothing;
            // An earlier failure still among the latest polls: the same
            // trouble back, not a new outage.
            if (episode.window.failures() > 1) {
                episode.phase = Phase::Unsteady;
            } else {
                episode.phase = Phase::Down;
                episode.since = at;
            }
            return Step::Changed;
        case Phase::Down:
            return Step::Moved;
        case Phase::Recovering:
            // One failure during recovery does not resume the outage. The good round before it
            // reset `run`, so it takes two more failures in a row to be Down again.
            episode.phase = Phase::Unsteady;
            return Step::Changed;
        case Phase::Unsteady:
            if (episode.run < kSteadyRounds)
                return Step::Moved;
            episode.phase = Phase::Down;
            // Dated from the first failure of the run, not from the one that proved it: failures
            // at 12:00:00, 12:00:10 and 12:00:20 give "since 12:00:00".
            episode.since = episode.runSince;
            return Step::Changed;
        }
        return Step::None;
    }
    episode.run = 0;
    if (episode.goodRounds++ == 0)
        episode.recoveringAt = at;
    switch (episode.phase) {
    case Phase::Quiet:
        return Step::None;
    case Phase::Down:
    case Phase::Recovering:
        if (episode.goodRounds < kSteadyRounds) {
            episode.phase = Phase::Recovering;
            return Step::None;
        }
        episode.phase = Phase::Quiet;
        episode.ended = Ended::Outage;
        // Must come before `since` is overwritten. It ends at the first good round, so the rounds
        // spent proving the recovery do not lengthen the outage.
        episode.outageMs = episode.since.msecsTo(episode.recoveringAt);
        episode.since = episode.recoveringAt;
        return Step::Changed;
    case Phase::Unsteady:
        // Failures slide out of the window one by one; the count follows.
        if (episode.window.failures() > 0)
            return Step::Moved;
        // Reached only when the window holds no failure, which takes kWindowPolls good rounds in a
        // row; `since` becomes the first of them.
        episode.phase = Phase::Quiet;
        episode.ended = Ended::Unsteadiness;
        episode.since = episode.recoveringAt;
        return Step::Changed;
    }
    return Step::None;
}

// Asked only for an entry that is not in the box. A true answer uses up the entry's turn, so the
// caller must then report it. Brought back at 12:00, it is refused at 12:04 and allowed again from
// 12:10.
bool InstrumentNotices::mayShow(const QString& key)
{
    Shown& shown = m_shown[key];
    // Neither the first telling nor an entry joining a box already open
    // brings back anything the operator put away.
    if (!shown.told || ErrorBox::notices().isOpen()) {
        shown.told = true;
        return true;
    }
    const QDateTime now = m_clock.now();
    // Invalid until the entry has been brought back once, so the first change after the first
    // telling does not wait.
    if (shown.broughtBackAt.isValid() && shown.broughtBackAt.msecsTo(now) < kBringBackMs)
        return false;
    shown.broughtBackAt = now;
    return true;
}

// `text` is called only when an entry is written, so a change that was owed is told as things
// stand then, not as they stood when it was held back.
template <typename MakeText>
void InstrumentNotices::tell(const QString& key, Episode& episode, Step step, MakeText&& text)
{
    ErrorBox& box = ErrorBox::notices();
    // An owed entry goes on even when this round changed nothing; that is how it gets its next
    // try.
    if (step == Step::None && !episode.owed)
        return;
    if (step == Step::Moved && !episode.owed) {
        // Only an entry in sight follows its counts; a box put away stays so.
        if (box.hasLine(key)) {
            episode.stale = true;
            follow();
        }
        return;
    }
    // hasLine() is asked first, so an entry in sight does not use up its turn in mayShow().
    if (!box.hasLine(key) && !mayShow(key)) {
        // Told once the entry may come back, if still of use then.
        episode.owed = true;
        return;
    }
    box.reportLine(key, text());
    episode.owed = false;
    episode.stale = false;
}

void InstrumentNotices::reported(const LineReport& report)
{
    const QDateTime at = m_clock.now();
    Line& line = m_lines[report.port];
    const bool answered = report.state == LineState::Answering;
    // Read before step() changes it, to tell the round that goes down from later rounds of the
    // same outage.
    const Phase before = line.state.phase;
    const Step lineStep = step(line.state, !answered, report.reason, at);
    if (line.state.phase == Phase::Down && before != Phase::Down) {
        // While the line does not answer, its entry speaks for its readouts.
        line.readouts.clear();
        ErrorBox::notices().removeLines(readoutsKey(report.port));
    }
    tell(lineKey(report.port), line.state, lineStep, [&] { return lineText(report.port, line); });
    // A round the line failed says nothing of its readouts.
    if (answered)
        readoutsReported(report.port, line, report, at);
    timingReported(report.port, line, report);
}

// A readout gets an episode at its first failure, so its window starts there. A failure, three
// good polls and another failure read "failed 2 of the last 5 polls", and the readout is Unsteady
// rather than Down.
void InstrumentNotices::readoutsReported(const QString& port, Line& line, const LineReport& report,
                                         const QDateTime& at)
{
    for (const ReadoutUpdate& update : report.updates) {
        const bool fails = !update.problem.isEmpty();
        auto episode = line.readouts.find(update.index);
        if (episode == line.readouts.end()) {
            if (!fails)
                continue;
            episode = line.readouts.insert(update.index, Episode{});
        }
        const Step readoutStep = step(*episode, fails, update.problem, at);
        tell(readoutKey(port, update.index), *episode, readoutStep,
             [&] { return readoutText(port, update.index, *episode); });
    }
}

// Runs for failed rounds too, since late replies and slow work are judged apart from whether the
// line answered.
void InstrumentNotices::timingReported(const QString& port, Line& line, const LineReport& report)
{
    const LineTiming& timing = report.timing;
    if (report.counts.late > 0 && timing.mostLatenessMs > report.timeoutMs)
        tellOnce(lateKey(port), line.late, timing.mostLatenessMs, report.timeoutMs,
                 QStringLiteral("%1 answered up to %2 late; timeout_ms is %3")
                     .arg(port, timingText(timing.mostLatenessMs))
                     .arg(report.timeoutMs));
    // One slow round is a busy moment; several in a row are the line's pace.
    line.slowRounds = report.pollMs > 0 && timing.workMs > report.pollMs ? line.slowRounds + 1 : 0;
    // With poll_ms 1000, rounds of 1200, 1300 and 1200 ms of work tell it at the third; one round
    // of 900 ms in between starts the count again.
    if (line.slowRounds >= kSlowRounds)
        tellOnce(slowKey(port), line.slow, timing.workMs, report.pollMs,
                 QStringLiteral("%1 takes %2 a round; poll_ms is %3")
                     .arg(port, timingText(timing.workMs))
                     .arg(report.pollMs));
}

void InstrumentNotices::tellOnce(const QString& key, OneTime& notice, int ms, int settingMs,
                                 const QString& text)
{
    // The same figures make the same text, so there is nothing to update.
    if (notice.told && notice.ms == ms && notice.settingMs == settingMs)
        return;
    notice.ms = ms;
    notice.settingMs = settingMs;
    notice.text = text;
    if (!notice.told) {
        notice.told = true;
        ErrorBox::notices().reportLine(key, text);
        return;
    }
    // After the first telling, new figures only follow an entry still in the box; they never bring
    // it back.
    if (ErrorBox::notices().hasLine(key)) {
        notice.stale = true;
        follow();
    }
}

void InstrumentNotices::follow()
{
    // A running timer is not restarted, or steady reports could put the flush off for ever.
    if (!m_flush.isActive())
        m_flush.start();
}

void InstrumentNotices::flush()
{
    QVector<std::pair<QString, QString>> texts;
    for (auto line = m_lines.begin(); line != m_lines.end(); ++line) {
        // Reads and clears the mark in one step, so an entry is rewritten only if it moved since
        // the last flush.
        if (std::exchange(line->state.stale, false))
            texts.append({lineKey(line.key()), lineText(line.key(), *line)});
        for (auto readout = line->readouts.begin(); readout != line->readouts.end(); ++readout) {
            if (std::exchange(readout->stale, false))
                texts.append({readoutKey(line.key(), readout.key()),
                              readoutText(line.key(), readout.key(), *readout)});
        }
        if (std::exchange(line->late.stale, false))
            texts.append({lateKey(line.key()), line->late.text});
        if (std::exchange(line->slow.stale, false))
            texts.append({slowKey(line.key()), line->slow.text});
    }
    ErrorBox::notices().updateLines(texts);
}

QString InstrumentNotices::lineText(const QString& port, const Line& line) const
{
    // Passing the strings in one arg() call fills the places in a single pass, so a percent sign
    // in a device name or a reason is not taken for a place.
    QString text = QStringLiteral("%1 (%2)").arg(port, line.device);
    if (!line.who.isEmpty())
        text = QStringLiteral("%1: %2").arg(line.who, text);
    const Episode& state = line.state;
    const QString reason = state.reason.isEmpty() ? QString() : QStringLiteral(": ") + state.reason;
    switch (state.phase) {
    case Phase::Quiet:
        if (state.ended == Ended::Unsteadiness)
            return QStringLiteral(
                       "%1 answers steadily again since %2 (failed now and then from %3)")
                .arg(text, timeText(state.since), timeText(state.began));
        return QStringLiteral("%1 answers again since %2 (not answering for %3)")
            .arg(text, timeText(state.since), durationText(state.outageMs));
    case Phase::Unsteady:
        return QStringLiteral("%1 fails now and then: %2%3").arg(text, windowText(state), reason);
    case Phase::Down:
    // Recovering reads like Down: until enough good rounds have come, the entry does not promise
    // that the line is back.
    case Phase::Recovering:
        break;
    }
    return QStringLiteral("%1 not answering since %2%3%4")
        .arg(text, timeText(state.since), lengthText(state), reason);
}

QString InstrumentNotices::readoutText(const QString& port, int index, const Episode& episode) const
{
    // A readout that was never described is named by its place counted from one, so index 0 reads
    // "readout 1".
    const ReadoutName named = m_readoutNames.value(
        index, ReadoutName{QString(), QStringLiteral("readout %1").arg(index + 1)});
    const QString name =
        named.who.isEmpty() ? named.name : QStringLiteral("%1: %2").arg(named.who, named.name);
    // The decoder's reason is matched by its exact text. When it matches, the sentence itself says
    // it and the reason is left off the end.
    const bool noNumber = episode.reason == kNoNumber;
    const QString gets = noNumber ? QStringLiteral("%1 gets no number from %2").arg(name, port)
                                  : QStringLiteral("%1 gets no reading from %2").arg(name, port);
    const QString reason = noNumber ? QString() : QStringLiteral(": ") + episode.reason;
    switch (episode.phase) {
    case Phase::Quiet:
        if (episode.ended == Ended::Unsteadiness)
            return QStringLiteral("%1 reads steadily again from %2 since %3 (failed now and then "
                                  "from %4)")
                .arg(name, port, timeText(episode.since), timeText(episode.began));
        return QStringLiteral("%1 reads again from %2 since %3 (no reading for %4)")
            .arg(name, port, timeText(episode.since), durationText(episode.outageMs));
    case Phase::Unsteady:
        return QStringLiteral("%1 now and then: %2%3").arg(gets, windowText(episode), reason);
    case Phase::Down:
    case Phase::Recovering:
        break;
    }
    return QStringLiteral("%1 since %2%3%4")
        .arg(gets, timeText(episode.since), lengthText(episode), reason);
}

QString InstrumentNotices::windowText(const Episode& episode)
{
    return QStringLiteral("failed %1 of the last %2 polls, the latest at %3")
        .arg(episode.window.failures())
        .arg(episode.window.polls)
        .arg(timeText(episode.lastFailAt));
}

// Measured to the latest failure, not to now, so it stands still during recovery. Failures at
// 12:00:00.0 and 12:00:08.6 give " (8.6 s)".
QString InstrumentNotices::lengthText(const Episode& episode)
{
    // Named in time: rounds of timeouts are long, so a count of polls
    // would make a long outage look short.
    const qint64 ms = episode.since.msecsTo(episode.lastFailAt);
    return ms > 0 ? QStringLiteral(" (%1)").arg(durationText(ms)) : QString();
}

} // namespace zel
