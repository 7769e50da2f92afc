#include "InstrumentNotices.h"

#include "core/time/Clock.h"
#include "ui/safety/ErrorBox.h"

#include <utility>

namespace zel {

namespace {

// The reason a reply decoder gives when the reply holds no number at all.
constexpr QLatin1String kNoNumber("no number in the reply");

QString lineKey(const QString& port)
{
    return QStringLiteral("instrument/%1/line").arg(port);
}

QString readoutsKey(const QString& port)
{
    return QStringLiteral("instrument/%1/readout/").arg(port);
}

QString readoutKey(const QString& port, int index)
{
    return readoutsKey(port) + QString::number(index);
}

QString pollsMissed(qint64 rounds)
{
    return rounds == 1 ? QStringLiteral("1 poll missed")
                       : QStringLiteral("%1 polls missed").arg(rounds);
}

} // namespace

InstrumentNotices::InstrumentNotices(const Clock& clock) : m_clock(clock)
{
    m_flush.setSingleShot(true);
    m_flush.setInterval(kFlushMs);
    QObject::connect(&m_flush, &QTimer::timeout, &m_flush, [this] { flush(); });
}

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

InstrumentNotices::Step InstrumentNotices::step(Episode& episode, bool fails, const QString& reason,
                                                const QTime& at)
{
    if (fails) {
        episode.goodRounds = 0;
        if (episode.phase == Phase::Quiet) {
            episode = Episode{};
            episode.phase = Phase::Failing;
            episode.since = at;
            episode.reason = reason;
            episode.rounds = 1;
            return Step::Began;
        }
        episode.phase = Phase::Failing;
        episode.reason = reason;
        ++episode.rounds;
        return Step::Moved;
    }
    if (episode.phase == Phase::Quiet)
        return Step::None;
    if (episode.goodRounds++ == 0)
        episode.recoveringAt = at;
    if (episode.goodRounds < kSteadyRounds) {
        episode.phase = Phase::Recovering;
        return Step::None;
    }
    episode.phase = Phase::Quiet;
    episode.since = episode.recoveringAt;
    episode.ended = true;
    return Step::Ended;
}

void InstrumentNotices::reported(const LineReport& report)
{
    const QTime at = m_clock.now().time();
    Line& line = m_lines[report.port];
    const Step lineStep = step(line.state, report.state != LineState::Answering, report.reason, at);
    if (lineStep == Step::Began) {
        // While the line does not answer, its entry speaks for its readouts.
        line.readouts.clear();
        ErrorBox::notices().removeLines(readoutsKey(report.port));
    }
    if (tells(lineStep))
        ErrorBox::notices().reportLine(lineKey(report.port), lineText(report.port, line));
    else if (lineStep == Step::Moved)
        follow(lineKey(report.port), line.state);
    if (line.state.phase == Phase::Quiet)
        readoutsReported(report.port, line, report, at);
}

void InstrumentNotices::readoutsReported(const QString& port, Line& line, const LineReport& report,
                                         const QTime& at)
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
        if (tells(readoutStep))
            ErrorBox::notices().reportLine(readoutKey(port, update.index),
                                           readoutText(port, update.index, *episode));
        else if (readoutStep == Step::Moved)
            follow(readoutKey(port, update.index), *episode);
    }
}

bool InstrumentNotices::tells(Step step)
{
    return step == Step::Began || step == Step::Ended;
}

void InstrumentNotices::follow(const QString& key, Episode& episode)
{
    // Only an entry in sight follows its count; a box put away stays so.
    if (!ErrorBox::notices().hasLine(key))
        return;
    episode.stale = true;
    if (!m_flush.isActive())
        m_flush.start();
}

void InstrumentNotices::flush()
{
    QVector<std::pair<QString, QString>> texts;
    for (auto line = m_lines.begin(); line != m_lines.end(); ++line) {
        if (std::exchange(line->state.stale, false))
            texts.append({lineKey(line.key()), lineText(line.key(), *line)});
        for (auto readout = line->readouts.begin(); readout != line->readouts.end(); ++readout) {
            if (std::exchange(readout->stale, false))
                texts.append({readoutKey(line.key(), readout.key()),
                              readoutText(line.key(), readout.key(), *readout)});
        }
    }
    ErrorBox::notices().updateLines(texts);
}

QString InstrumentNotices::lineText(const QString& port, const Line& line) const
{
    QString text = QStringLiteral("%1 (%2)").arg(port, line.device);
    if (!line.who.isEmpty())
        text = QStringLiteral("%1: %2").arg(line.who, text);
    const Episode& state = line.state;
    if (state.ended && state.phase == Phase::Quiet)
        return QStringLiteral("%1 answers again since %2 (%3)")
            .arg(text, noticeTime(state.since), pollsMissed(state.rounds));
    text += QStringLiteral(" not answering since %1").arg(noticeTime(state.since));
    if (!state.reason.isEmpty())
        text += QStringLiteral(": ") + state.reason;
    if (state.rounds > 1)
        text += QStringLiteral(" (%1)").arg(pollsMissed(state.rounds));
    return text;
}

QString InstrumentNotices::readoutText(const QString& port, int index, const Episode& episode) const
{
    const ReadoutName named = m_readoutNames.value(
        index, ReadoutName{QString(), QStringLiteral("readout %1").arg(index + 1)});
    const QString name =
        named.who.isEmpty() ? named.name : QStringLiteral("%1: %2").arg(named.who, named.name);
    const QString since = noticeTime(episode.since);
    if (episode.ended && episode.phase == Phase::Quiet)
        return QStringLiteral("%1 reads again from %2 since %3 (%4)")
            .arg(name, port, since, pollsMissed(episode.rounds));
    QString text = episode.reason == kNoNumber
                       ? QStringLiteral("%1 gets no number from %2 since %3").arg(name, port, since)
                       : QStringLiteral("%1 gets no reading from %2 since %3: %4")
                             .arg(name, port, since, episode.reason);
    if (episode.rounds > 1)
        text += QStringLiteral(" (%1 polls)").arg(episode.rounds);
    return text;
}

} // namespace zel
