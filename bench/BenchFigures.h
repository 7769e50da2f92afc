#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <vector>

// The median of a benchmark's runs: one slow run on a loaded machine does
// not move it.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The word after `name` on the command line ("--runs 20"), or fallback.
inline QString argumentAfter(const char* name, const QString& fallback = {})
{
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QLatin1String(name));
    return at > 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

inline int intArgumentAfter(const char* name, int fallback)
{
    bool ok = false;
    const int value = argumentAfter(name).toInt(&ok);
    return ok ? value : fallback;
}

// A console's working folder inside a folder of its own: the console's save
// dialog watches its folder and the one above, and /tmp itself changes all
// the time on a machine doing other work, which the console would pay for.
class QuietFolder
{
public:
    QuietFolder() : m_folder(m_parent.filePath(QStringLiteral("console"))) {}
    bool isValid() const { return m_parent.isValid() && m_folder.isValid(); }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_parent;
    QTemporaryDir m_folder;
};

// A memory figure of this process from /proc, in KiB: "VmRSS:" what it holds
// now, "VmHWM:" the most it has held. -1 where there is no such figure.
inline long processMemoryKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name(field);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

inline long residentKiB()
{
    return processMemoryKiB("VmRSS:");
}

// CPU seconds the whole process has used so far, every thread included.
inline double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Lets the queued replot and the repaints run as the event loop would after
// a timer's handler.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
