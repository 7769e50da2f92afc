#include "ConsoleJournal.h"

#include "core/Paths.h"
#include "core/SystemError.h"
#include "core/export/StagedFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

namespace {

QString lockPathOf(const QString& journalPath)
{
    return journalPath + QLatin1String(ConsoleJournal::kLockSuffix);
}

QString rewritePathOf(const QString& journalPath)
{
    return journalPath + QLatin1String(ConsoleJournal::kRewriteSuffix);
}

} // namespace

Expected<std::unique_ptr<ConsoleJournal>> ConsoleJournal::open(const QString& folder)
{
    return open(folder, Options{});
}

Expected<std::unique_ptr<ConsoleJournal>> ConsoleJournal::open(const QString& folder,
                                                               const Options& options)
{
    // The name only has to differ from every other console's in the folder;
    // the lock, taken before the file exists, is what keeps them apart.
    static std::atomic<int> opened{0};
    const QString stem = QStringLiteral("console-%1-%2-%3")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(++opened);
    const QString path = joinPath(folder, stem + QLatin1String(kSuffix));
    Expected<std::unique_ptr<JournalLock>> lock = JournalLock::take(lockPathOf(path));
    if (!lock)
        return lock.error();
    std::unique_ptr<ConsoleJournal> journal(new ConsoleJournal(lock.takeValue(), path, options));
    if (const Expected<void> created = journal->m_file.create(path); !created) {
        journal->m_lock->remove();
        return created.error();
    }
    journal->setSyncedFile(journal->m_file.handle());
    journal->m_syncer = std::thread([j = journal.get()] { j->syncLoop(); });
    return journal;
}

ConsoleJournal::ConsoleJournal(std::unique_ptr<JournalLock> lock, const QString& path,
                               const Options& options)
    : m_options(options), m_lock(std::move(lock)), m_path(path)
{}

ConsoleJournal::~ConsoleJournal()
{
    stopSyncing();
    m_file.close();
    // The lock goes with this object; the journal stays for the next start.
}

void ConsoleJournal::syncLoop()
{
    // Named, so that its share of the CPU shows apart in top and /proc.
    ::pthread_setname_np(::pthread_self(), "journal-sync");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait_for(lock, std::chrono::milliseconds(kSyncIntervalMs),
                        [this] { return m_stop; });
        const bool stopping = m_stop;
        if (m_dirty && m_syncFd >= 0) {
            m_dirty = false;
            // A copy taken under the lock: once unlocked, a rewrite may close
            // the journal's descriptor and the system give its number to
            // another file, which must not be the one synced.
            const int fd = ::fcntl(m_syncFd, F_DUPFD_CLOEXEC, 0);
            const quint64 generation = m_syncGeneration;
            lock.unlock();
            int error = fd < 0 ? errno : 0;
            if (fd >= 0) {
                if (::fdatasync(fd) != 0)
                    error = errno;
                ::close(fd);
            }
            lock.lock();
            // A file replaced meanwhile was synced before it was swapped in.
            if (error != 0 && generation == m_syncGeneration)
                m_syncError = error;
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

void ConsoleJournal::markDirty()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dirty = true;
}

void ConsoleJournal::setSyncedFile(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_syncFd = fd;
    ++m_syncGeneration;
    m_syncError = 0;
}

bool ConsoleJournal::fileStillNamed() const
{
    struct stat open = {}, named = {};
    return ::fstat(m_file.handle(), &open) == 0 &&
           ::stat(QFile::encodeName(m_path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void ConsoleJournal::checkStillNamed(bool now)
{
    const auto current = std::chrono::steady_clock::now();
    if (m_broken || (!now && current < m_nextNameCheck))
        return;
    m_nextNameCheck = current + kNameCheckInterval;
    if (!fileStillNamed()) {
        // Removed or replaced under the running console: what is written
        // to it now would not outlast the process.
        m_broken = true;
        m_nextAttempt = {};
        return;
    }
    // A lock file removed on its own would leave the journal to the next
    // console that looks; failing that, the next check tries again.
    relockIfGone();
}

Expected<void> ConsoleJournal::relockIfGone()
{
    if (m_lock && m_lock->stillNamed())
        return {};
    Expected<std::unique_ptr<JournalLock>> lock = JournalLock::take(lockPathOf(m_path));
    if (!lock)
        return lock.error();
    m_lock = lock.takeValue();
    return {};
}

void ConsoleJournal::writeOwedRecords()
{
    bool wrote = false;
    for (int f = 1; f <= kFurnaceCount; ++f) {
        std::uint32_t& owed = m_owedSettled[size_t(f - 1)];
        if (owed == 0)
            continue;
        if (!m_file.appendSettled(f, owed))
            return;
        owed = 0;
        wrote = true;
    }
    if (!wrote)
        return;
    markDirty();
    // The disk takes records again: the rewrite need not wait for its turn.
    m_nextAttempt = {};
}

void ConsoleJournal::noteSyncFailure()
{
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(error, m_syncError);
    }
    // What the disk refused to keep may be gone from the file: it is written
    // anew from what the system still holds.
    if (error != 0 && !m_broken) {
        m_broken = true;
        m_nextAttempt = {};
    }
}

Error ConsoleJournal::broke(const Error& error)
{
    m_broken = true;
    m_lastError = error;
    m_nextAttempt = std::chrono::steady_clock::now() + m_options.retryInterval;
    return error;
}

bool ConsoleJournal::retryDue() const
{
    return std::chrono::steady_clock::now() >= m_nextAttempt;
}

bool ConsoleJournal::bloated() const
{
    qint64 liveBytes = 0;
    for (qint64 bytes : m_liveBytes)
        liveBytes += bytes;
    return m_file.size() - liveBytes > m_options.slackBytes;
}

void ConsoleJournal::rewriteIfDue()
{
    noteSyncFailure();
    writeOwedRecords();
    if ((!m_broken && !bloated()) || !retryDue())
        return;
    if (const Expected<void> rewritten = rewrite(); !rewritten) {
        m_nextAttempt = std::chrono::steady_clock::now() + m_options.retryInterval;
        if (m_broken)
            m_lastError = rewritten.error();
    }
}

Expected<void> ConsoleJournal::rewrite()
{
    const QString fresh = rewritePathOf(m_path);
    // The folder may have been removed under the running console, the lock
    // with it: taken again before the journal is back under its name, so
    // that no console starting meanwhile takes the journal for abandoned.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (const Expected<void> locked = relockIfGone(); !locked)
        return locked;
    JournalFile next;
    Expected<void> step = next.create(fresh);
    std::array<qint64, kFurnaceCount> live{};
    if (step && m_file.handle() >= 0) {
        JournalReader reader(m_file.handle());
        reader.setEnd(m_file.size());
        JournalRecord record;
        while (step && reader.next(record)) {
            if (record.kind != kJournalRow ||
                record.sequence <= m_settled[size_t(record.furnace - 1)])
                continue;
            step = next.appendRecord(record);
            live[size_t(record.furnace - 1)] += next.lastRecordBytes();
        }
    }
    for (const JournalRow& row : m_pending) {
        if (!step)
            break;
        step = next.appendRow(row);
        live[size_t(row.furnace - 1)] += next.lastRecordBytes();
    }
    if (step)
        step = next.sync();
    // One rename: at every instant the journal's name holds the old file or
    // the new one, each whole.
    if (step &&
        ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(m_path).constData()) != 0)
        step = systemError(QStringLiteral("cannot replace"), m_path, errno);
    if (!step) {
        next.close();
        QFile::remove(fresh);
        return step;
    }
    if (const Expected<void> synced = syncFolder(QFileInfo(m_path).absolutePath()); !synced)
        return synced;
    const qint64 size = next.size();
    const int fd = next.release();
    setSyncedFile(fd);
    m_file.adopt(fd, m_path, size);
    m_liveBytes = live;
    m_pending.clear();
    m_owedSettled.fill(0);
    m_broken = false;
    return {};
}

Expected<void> ConsoleJournal::mendNow()
{
    noteSyncFailure();
    writeOwedRecords();
    checkStillNamed(true);
    if (!m_broken)
        return {};
    if (const Expected<void> rewritten = rewrite(); !rewritten)
        return broke(rewritten.error());
    return {};
}

Expected<void> ConsoleJournal::rowLogged(int furnace, int number, DateTimeValue loggedAt,
                                         const std::array<QString, kJournalTexts>& texts)
{
    if (m_discarded || !isJournalFurnace(furnace))
        return {};
    JournalRow row;
    row.furnace = furnace;
    row.sequence = ++m_sequence[size_t(furnace - 1)];
    row.number = number;
    row.loggedAt = loggedAt;
    row.texts = texts;
    noteSyncFailure();
    checkStillNamed(false);
    if (m_broken) {
        m_pending.append(std::move(row));
        rewriteIfDue();
        return {};
    }
    if (const Expected<void> written = m_file.appendRow(row); !written) {
        m_pending.append(std::move(row));
        return broke(written.error());
    }
    m_liveBytes[size_t(furnace - 1)] += m_file.lastRecordBytes();
    markDirty();
    // A rewrite that failed while the journal still worked is tried again.
    if (bloated())
        rewriteIfDue();
    return {};
}

Expected<void> ConsoleJournal::exportStarting(int furnace, const QVector<ExportedFile>& files)
{
    if (m_discarded || !isJournalFurnace(furnace))
        return {};
    // The record must be in the journal for the export to be told from a
    // duplicate after a crash: a failed journal is tried once more now.
    const Expected<void> mended = mendNow();
    // One that cannot be rewritten may still take the record at the end of
    // the file under its name, which is what a recovery reads.
    if (!mended && !fileStillNamed())
        return mended;
    JournalExport exported{furnace, m_sequence[size_t(furnace - 1)], files};
    Expected<void> written = m_file.appendExport(exported);
    if (written)
        written = m_file.sync();
    if (!written)
        return mended ? broke(written.error()) : mended;
    return {};
}

Expected<void> ConsoleJournal::rowsSettled(int furnace)
{
    if (m_discarded || !isJournalFurnace(furnace))
        return {};
    const size_t index = size_t(furnace - 1);
    const std::uint32_t upTo = m_sequence[index];
    if (m_settled[index] == upTo)
        return {};
    m_settled[index] = upTo;
    m_liveBytes[index] = 0;
    m_pending.removeIf([furnace](const JournalRow& row) { return row.furnace == furnace; });
    noteSyncFailure();
    // Tried on a failed journal too: its file, which a kill leaves for the
    // next start, may well take the mark before it can be rewritten.
    if (const Expected<void> written = m_file.appendSettled(furnace, upTo); written) {
        m_owedSettled[index] = 0;
        markDirty();
    } else {
        m_owedSettled[index] = upTo;
        if (!m_broken)
            return broke(written.error());
    }
    rewriteIfDue();
    return {};
}

Expected<void> ConsoleJournal::flush()
{
    if (m_discarded)
        return {};
    if (const Expected<void> mended = mendNow(); !mended)
        return mended;
    if (const Expected<void> synced = m_file.sync(); !synced)
        return broke(synced.error());
    return {};
}

Expected<void> ConsoleJournal::discard()
{
    if (m_discarded)
        return {};
    m_discarded = true;
    stopSyncing();
    // Marked first: a journal that stays under its name (a folder that
    // refuses removals) then gives none of its rows back.
    Expected<void> marked;
    for (int f = 1; f <= kFurnaceCount && marked; ++f) {
        const size_t index = size_t(f - 1);
        if (m_settled[index] < m_sequence[index] || m_owedSettled[index] != 0)
            marked = m_file.appendSettled(f, m_sequence[index]);
    }
    Expected<void> removed;
    const int unlinked = ::unlink(QFile::encodeName(m_path).constData()) == 0 ? 0 : errno;
    if (unlinked != 0 && unlinked != ENOENT) {
        removed = systemError(QStringLiteral("cannot remove"), m_path, unlinked);
        // It outlasts this run: the marks must outlast a power cut too.
        if (marked)
            marked = m_file.sync();
    }
    m_file.close();
    QFile::remove(rewritePathOf(m_path));
    m_lock->remove();
    m_lock.reset();
    if (!removed && !marked)
        return Error{QStringLiteral("%1, and its rows could not be marked as let go (%2)")
                         .arg(removed.error().message, marked.error().message),
                     removed.error().reason};
    return {};
}

std::vector<AbandonedJournal> takeAbandonedJournals(const QString& folder, const QString& ownPath)
{
    std::vector<AbandonedJournal> taken;
    const QDir dir(folder);
    const QStringList names = dir.entryList(
        {QStringLiteral("*") + QLatin1String(ConsoleJournal::kSuffix)}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = joinPath(folder, name);
        if (path == ownPath)
            continue;
        // Held: its console runs. A lock its console left behind by ending
        // is free, whatever became of the process.
        Expected<std::unique_ptr<JournalLock>> lock = JournalLock::take(lockPathOf(path));
        if (!lock)
            continue;
        // Taken after its console removed it on a clean close: nothing to do.
        if (!QFileInfo::exists(path)) {
            (*lock)->remove();
            continue;
        }
        // A rewrite its console did not finish: the journal itself is whole.
        QFile::remove(rewritePathOf(path));
        taken.push_back({path, lock.takeValue()});
    }
    return taken;
}

} // namespace zel
