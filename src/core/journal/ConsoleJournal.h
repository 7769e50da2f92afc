#pragma once

#include "core/journal/JournalLock.h"
#include "core/journal/RowJournal.h"

#include <QString>
#include <QVector>

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zel {

// The journal of one running console: a file of its own in the given folder,
// held by a lock so that no other console takes it for abandoned while this
// one runs. Rows are written through to the operating system on every call
// and synced to the disk by a thread of its own at most every few seconds,
// so the tick that logs them never waits for the disk.
//
// The file holds the rows not yet in any file and little else: once rows
// already in files make up more than a small slack, the unsaved rows are
// copied to a fresh file that replaces the journal in one rename.
//
// A write that fails (a full disk) keeps the rows in memory; the journal is
// rewritten with every unsaved row once the disk takes it again. What it
// owes about rows that reached files meanwhile is added to the old file as
// soon as that takes a record, so a kill before the rewrite brings none of
// them back.
class ConsoleJournal
{
public:
    static constexpr int kSyncIntervalMs = 5000;
    static constexpr char kSuffix[] = ".journal";
    static constexpr char kLockSuffix[] = ".lock";
    static constexpr char kRewriteSuffix[] = ".rewrite";

    struct Options
    {
        // Bytes of rows already saved that a journal may hold before it is
        // rewritten.
        qint64 slackBytes = 512 * 1024;
        // How often a journal that could not be written is tried again.
        std::chrono::milliseconds retryInterval{kSyncIntervalMs};
    };

    static Expected<std::unique_ptr<ConsoleJournal>> open(const QString& folder);
    static Expected<std::unique_ptr<ConsoleJournal>> open(const QString& folder,
                                                          const Options& options);
    // Leaves the journal on disk for the next start to recover, synced.
    ~ConsoleJournal();
    ConsoleJournal(const ConsoleJournal&) = delete;
    ConsoleJournal& operator=(const ConsoleJournal&) = delete;

    // Each call fails when the journal stops holding every unsaved row; the
    // rows are kept in memory meanwhile, and holdsEveryRow() tells when the
    // journal has them again.
    Expected<void> rowLogged(int furnace, int number, DateTimeValue loggedAt,
                             const std::array<QString, kJournalTexts>& texts);
    // The furnace's rows logged so far are about to appear in these files;
    // on the disk before this returns.
    Expected<void> exportStarting(int furnace, const QVector<ExportedFile>& files);
    // Every row of the furnace logged so far is in a file, or was cleared.
    Expected<void> rowsSettled(int furnace);
    // Puts every unsaved row on the disk now, trying a failed journal again
    // at once.
    Expected<void> flush();
    // A clean close: nothing in the journal is needed any more. Every row is
    // marked let go before the file is removed, so a journal that cannot be
    // removed gives nothing back at the next start; fails only when its rows
    // could neither be marked nor removed.
    Expected<void> discard();

    QString path() const { return m_path; }
    bool holdsEveryRow() const { return !m_broken; }
    // Why it does not, when it does not.
    const Error& lastError() const { return m_lastError; }
    qint64 fileBytes() const { return m_file.size(); }

private:
    ConsoleJournal(std::unique_ptr<JournalLock> lock, const QString& path, const Options& options);
    // Runs on the syncing thread, which touches nothing but the descriptor
    // and the fields under the mutex.
    void syncLoop();
    void stopSyncing();
    void markDirty();
    void setSyncedFile(int fd);
    // A record could not be written: from now on rows wait in memory.
    Error broke(const Error& error);
    void noteSyncFailure();
    // Whether the journal's name still leads to the file being written.
    void checkStillNamed(bool now);
    bool fileStillNamed() const;
    // Takes the lock again when its file went (with the folder, say).
    Expected<void> relockIfGone();
    // Adds the settled marks the file could not take when they were due.
    void writeOwedRecords();
    // Writes the unsaved rows to a fresh file and puts it in the journal's place.
    Expected<void> rewrite();
    void rewriteIfDue();
    // Checks the journal and rewrites a failed one at once, whatever the
    // retry interval says.
    Expected<void> mendNow();
    // Rows already in files take more of the file than the slack allows.
    bool bloated() const;
    bool retryDue() const;

    Options m_options;
    std::unique_ptr<JournalLock> m_lock;
    QString m_path;
    JournalFile m_file;
    std::array<std::uint32_t, kFurnaceCount> m_sequence{};
    std::array<std::uint32_t, kFurnaceCount> m_settled{};
    // Bytes of the furnace's unsaved rows in the file.
    std::array<qint64, kFurnaceCount> m_liveBytes{};
    // Unsaved rows that are not in the file, in the order logged.
    QVector<JournalRow> m_pending;
    // Per furnace, a settled mark the file has yet to take (0: none).
    std::array<std::uint32_t, kFurnaceCount> m_owedSettled{};
    bool m_broken = false;
    Error m_lastError;
    bool m_discarded = false;
    std::chrono::steady_clock::time_point m_nextAttempt{};
    static constexpr std::chrono::seconds kNameCheckInterval{1};
    std::chrono::steady_clock::time_point m_nextNameCheck{};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_syncFd = -1;
    quint64 m_syncGeneration = 0; // counts the files handed to the syncing thread
    bool m_dirty = false;
    bool m_stop = false;
    int m_syncError = 0;
    std::thread m_syncer;
};

// The journals in `folder` whose consoles have ended without a clean close:
// each is returned with its lock taken, so no other console takes it too.
struct AbandonedJournal
{
    QString path;
    std::unique_ptr<JournalLock> lock;
};
std::vector<AbandonedJournal> takeAbandonedJournals(const QString& folder,
                                                    const QString& ownPath = {});

} // namespace zel
