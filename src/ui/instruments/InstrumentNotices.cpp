#include "InstrumentNotices.h"

#include "ui/safety/ErrorBox.h"

namespace zel {

namespace {

QString missingKey(const QString& port)
{
    return QStringLiteral("instrument/%1/missing/").arg(port);
}

QString againKey(const QString& port)
{
    return QStringLiteral("instrument/%1/again").arg(port);
}

} // namespace

void InstrumentNotices::describe(const QString& port, const QString& who, const QString& device)
{
    Line& line = m_lines[port];
    line.who = who;
    line.device = device;
}

QString InstrumentNotices::title(const QString& port, const Line& line) const
{
    const QString named = QStringLiteral("%1 (%2)").arg(port, line.device);
    return line.who.isEmpty() ? named : QStringLiteral("%1: %2").arg(line.who, named);
}

bool InstrumentNotices::missed(const QString& port, const QString& reason, const QTime& at)
{
    Line& line = m_lines[port];
    const bool newLine = !line.since.isValid() || !line.failures.contains(reason);
    if (!line.since.isValid())
        line.since = at;
    Failure& failure = line.failures[reason];
    ++failure.count;
    failure.lastAt = at;
    if (newLine) {
        ErrorBox::notices().removeLines(againKey(port));
        show(port, line, reason, failure);
        return false;
    }
    failure.shown = false;
    return true;
}

void InstrumentNotices::show(const QString& port, const Line& line, const QString& reason,
                             const Failure& failure)
{
    QString text = QStringLiteral("%1 not answering since %2: %3")
                       .arg(title(port, line), noticeTime(line.since), reason);
    if (failure.count > 1)
        text += QStringLiteral(" (%1 times, last at %2)")
                    .arg(failure.count)
                    .arg(noticeTime(failure.lastAt));
    ErrorBox::notices().reportLine(missingKey(port) + reason, text);
}

void InstrumentNotices::flush()
{
    const bool open = ErrorBox::notices().isOpen();
    for (auto line = m_lines.begin(); line != m_lines.end(); ++line) {
        for (auto failure = line->failures.begin(); failure != line->failures.end(); ++failure) {
            if (failure->shown)
                continue;
            failure->shown = true;
            if (open)
                show(line.key(), *line, failure.key(), *failure);
        }
    }
}

void InstrumentNotices::answersAgain(const QString& port)
{
    auto found = m_lines.find(port);
    if (found == m_lines.end() || found->failures.isEmpty())
        return;
    found->failures.clear();
    found->since = QTime();
    ErrorBox& notices = ErrorBox::notices();
    notices.removeLines(missingKey(port));
    notices.reportLine(againKey(port), QStringLiteral("%1 answers again").arg(title(port, *found)));
}

} // namespace zel
