/*
 * Appends timestamped entries to a log file and starts a new one when a size limit is reached.
 * bytes and note build an entry and pass it to write, which has ready open the file, moves a full
 * file aside and flushes. A failure is not reported to the caller: the entry is dropped, and
 * m_failedAt holds off the next attempt to open.
 */
#include "LineTrace.h"

#include "core/time/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace zel {

namespace {

constexpr qint64 kRetryMs = 5000;

} // namespace

LineTrace::LineTrace(QString path, const Clock& clock, qint64 limit)
    : m_path(std::move(path)), m_clock(clock), m_limit(limit), m_file(m_path)
{}

void LineTrace::bytes(const char* what, QByteArrayView data)
{
    QByteArray entry = m_clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    entry += ' ';
    entry += what;
    entry += ' ';
    entry += QByteArray::number(data.size());
    entry += data.size() == 1 ? " byte: " : " bytes: ";
    entry += data.toByteArray().toHex(' ').toUpper();
    entry += " |";
    for (const char byte : data)
        entry += byte >= 0x20 && byte < 0x7F ? byte : '.';
    entry += "|\n";
    write(entry);
}

void LineTrace::note(const char* what, const QString& text)
{
    QByteArray entry = m_clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    entry += ' ';
    entry += what;
    entry += ": ";
    entry += text.toUtf8();
    entry += '\n';
    write(entry);
}

bool LineTrace::ready()
{
    if (m_file.isOpen())
        return true;
    if (m_failedAt.isValid() && m_failedAt.elapsed() < kRetryMs)
        return false;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // Entries are appended, so what an earlier run left counts towards the limit.
        m_size = m_file.size();
        return true;
    }
    m_failedAt.start();
    return false;
}

void LineTrace::write(const QByteArray& entry)
{
    if (!ready())
        return;
    // With a limit of 1000 and 990 bytes written, an entry of 20 starts a new file. An empty file
    // is never moved aside, so an entry larger than the limit is still written.
    if (m_size + entry.size() > m_limit && m_size > 0) {
        m_file.close();
        const QString older = m_path + QStringLiteral(".1");
        // QFile::rename does not replace an existing file, so the older one has to go first.
        QFile::remove(older);
        QFile::rename(m_path, older);
        m_file.setFileName(m_path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_failedAt.start();
            return;
        }
        m_size = 0;
    }
    // Flushed at once, so that the file can be read while the line runs.
    if (m_file.write(entry) != entry.size() || !m_file.flush()) {
        // Once closed, the file is opened again after the pause and its size read anew, which also
        // counts a partly written entry.
        m_file.close();
        m_failedAt.start();
        return;
    }
    m_size += entry.size();
}

} // namespace zel
