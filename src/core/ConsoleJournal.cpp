#include "ConsoleJournal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>

#include <pthread.h>
#include <unistd.h>

namespace zel {

namespace {

QString lockPathOf(const QString& journalPath)
{
    return journalPath + QLatin1String(ConsoleJournal::kLockSuffix);
}

std::unique_ptr<QLockFile> makeLock(const QString& journalPath)
{
    auto lock = std::make_unique<QLockFile>(lockPathOf(journalPath));
    // Only a lock whose process has ended is stale: a console runs for days,
    // and an age limit would let another one take its journal.
    lock->setStaleLockTime(0);
    return lock;
}

} // namespace

Expected<std::unique_ptr<ConsoleJournal>> ConsoleJournal::open(const QString& folder)
{
    // The name only has to differ from every other console's in the folder;
    // the lock, taken before the file exists, is what keeps them apart.
    static std::atomic<int> opened{0};
    const QString stem = QStringLiteral("console-%1-%2-%3")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(++opened);
    const QString path = QDir(folder).filePath(stem + QLatin1String(kSuffix));
    auto lock = makeLock(path);
    if (!lock->tryLock(0))
        return Error{
            QStringLiteral("cannot lock %1").arg(QDir::toNativeSeparators(lockPathOf(path)))};
    std::unique_ptr<ConsoleJournal> journal(new ConsoleJournal(std::move(lock)));
    const Expected<void> created = journal->m_file.create(path);
    if (!created)
        return created.error();
    const int fd = journal->m_file.handle();
    journal->m_syncer = std::thread([j = journal.get(), fd] { j->syncLoop(fd); });
    return journal;
}

ConsoleJournal::ConsoleJournal(std::unique_ptr<QLockFile> lock) : m_lock(std::move(lock)) {}

ConsoleJournal::~ConsoleJournal()
{
    stopSyncing();
    m_file.close();
    // The lock goes with this object; the journal stays for the next start.
}

void ConsoleJournal::syncLoop(int fd)
{
    // Named, so that its share of the CPU shows apart in top and /proc.
    ::pthread_setname_np(::pthread_self(), "journal-sync");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait_for(lock, std::chrono::milliseconds(kSyncIntervalMs),
                        [this] { return m_stop; });
        const bool stopping = m_stop;
        if (m_dirty) {
            m_dirty = false;
            lock.unlock();
            ::fdatasync(fd);
            lock.lock();
        }
        if (stopping)
            return;
    }
}

void ConsoleJournal::stopSyncing()
{
    if (!m_syncer.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_syncer.join();
}

Expected<void> ConsoleJournal::checked(const Expected<void>& step)
{
    if (!step) {
        m_failed = true;
        return step;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dirty = true;
    return {};
}

Expected<void> ConsoleJournal::rowLogged(int furnace, int number, DateTimeValue loggedAt,
                                         const std::array<QString, kJournalTexts>& texts)
{
    if (m_failed || m_discarded || furnace < 1 || furnace > kJournalFurnaces)
        return {};
    JournalRow row;
    row.furnace = furnace;
    row.sequence = ++m_sequence[size_t(furnace - 1)];
    row.number = number;
    row.loggedAt = loggedAt;
    row.texts = texts;
    return checked(m_file.appendRow(row));
}

Expected<void> ConsoleJournal::rowsSettled(int furnace)
{
    if (m_failed || m_discarded || furnace < 1 || furnace > kJournalFurnaces)
        return {};
    const std::uint32_t upTo = m_sequence[size_t(furnace - 1)];
    if (m_settled[size_t(furnace - 1)] == upTo)
        return {};
    m_settled[size_t(furnace - 1)] = upTo;
    return checked(m_file.appendSettled(furnace, upTo));
}

void ConsoleJournal::discard()
{
    if (m_discarded)
        return;
    m_discarded = true;
    stopSyncing();
    const QString path = m_file.path();
    m_file.close();
    QFile::remove(path);
    m_lock->unlock();
}

std::vector<AbandonedJournal> takeAbandonedJournals(const QString& folder, const QString& ownPath)
{
    std::vector<AbandonedJournal> taken;
    const QDir dir(folder);
    const QStringList names = dir.entryList(
        {QStringLiteral("*") + QLatin1String(ConsoleJournal::kSuffix)}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (path == ownPath)
            continue;
        auto lock = makeLock(path);
        // Held: its console runs. A lock left by a console that has ended is
        // taken over.
        if (!lock->tryLock(0))
            continue;
        taken.push_back({path, std::move(lock)});
    }
    return taken;
}

} // namespace zel
