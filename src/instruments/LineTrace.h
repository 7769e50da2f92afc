#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

namespace zel {

class Clock;

// A line's exchanges written as they happen, one entry a line: the time to
// the millisecond, what happened and the bytes in hex and as text. The file
// never grows past its limit: once full it becomes <file>.1 (replacing an
// older one) and a new file starts. A file that cannot be written is tried
// again a little later; the line is polled all the same.
class LineTrace
{
public:
    static constexpr qint64 kDefaultLimit = 1024 * 1024;

    LineTrace(QString path, const Clock& clock, qint64 limit = kDefaultLimit);

    void bytes(const char* what, QByteArrayView data);
    void note(const char* what, const QString& text);

private:
    void write(const QByteArray& entry);
    bool ready();

    QString m_path;
    const Clock& m_clock;
    qint64 m_limit;
    QFile m_file;
    qint64 m_size = 0;
    QElapsedTimer m_failedAt;
};

} // namespace zel
