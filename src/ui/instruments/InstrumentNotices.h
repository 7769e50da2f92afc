#pragma once

#include <QHash>
#include <QString>
#include <QTime>

namespace zel {

// What the operator learns of the instrument lines in the notice box: one
// line per line and reason, with how often and when it last missed a reply,
// since when it has not answered; and, once it answers again, one line
// saying so in their place.
class InstrumentNotices
{
public:
    // `who` names the furnaces the line serves ("Furnace 1", "Furnaces 1, 3").
    void describe(const QString& port, const QString& who, const QString& device);
    // A new line shows at once; a line's count and time follow at the next
    // flush, and only while the box is open: a line that fails every poll
    // must neither keep the window busy nor bring back a box put away.
    // True when a flush is due.
    bool missed(const QString& port, const QString& reason, const QTime& at);
    void answersAgain(const QString& port);
    void flush();

private:
    struct Failure
    {
        int count = 0;
        QTime lastAt;
        bool shown = true; // the box has its latest count
    };
    struct Line
    {
        QString who;
        QString device;
        QTime since; // valid while the line is not answering
        QHash<QString, Failure> failures;
    };
    QString title(const QString& port, const Line& line) const;
    void show(const QString& port, const Line& line, const QString& reason, const Failure& failure);

    QHash<QString, Line> m_lines;
};

} // namespace zel
