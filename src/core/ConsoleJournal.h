#pragma once

#include "core/RowJournal.h"

#include <QLockFile>
#include <QString>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zel {

// The journal of one running console: a file of its own in the given folder,
// held by a lock file so that no other console takes it for abandoned while
// this one runs. Rows are written through to the operating system on every
// call and synced to the disk by a thread of its own at most every few
// seconds, so the tick that logs them never waits for the disk.
//
// After the first failure the journal stops (what follows it could not be
// read back anyway); the failure is returned once, later calls succeed
// without writing.
class ConsoleJournal
{
public:
    static constexpr int kSyncIntervalMs = 5000;
    static constexpr char kSuffix[] = ".journal";
    static constexpr char kLockSuffix[] = ".lock";

    static Expected<std::unique_ptr<ConsoleJournal>> open(const QString& folder);
    // Leaves the journal on disk for the next start to recover, synced.
    ~ConsoleJournal();
    ConsoleJournal(const ConsoleJournal&) = delete;
    ConsoleJournal& operator=(const ConsoleJournal&) = delete;

    Expected<void> rowLogged(int furnace, int number, DateTimeValue loggedAt,
                             const std::array<QString, kJournalTexts>& texts);
    // Every row of the furnace logged so far is in a file, or was cleared.
    Expected<void> rowsSettled(int furnace);
    // A clean close: nothing in the journal is needed any more.
    void discard();

    QString path() const { return m_file.path(); }
    bool failed() const { return m_failed; }

private:
    explicit ConsoleJournal(std::unique_ptr<QLockFile> lock);
    Expected<void> checked(const Expected<void>& step);
    // Runs on the syncing thread, which touches nothing but the descriptor
    // and the flags under the mutex.
    void syncLoop(int fd);
    void stopSyncing();

    std::unique_ptr<QLockFile> m_lock;
    JournalFile m_file;
    std::array<std::uint32_t, kJournalFurnaces> m_sequence{};
    std::array<std::uint32_t, kJournalFurnaces> m_settled{};
    bool m_failed = false;
    bool m_discarded = false;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_dirty = false;
    bool m_stop = false;
    std::thread m_syncer;
};

// The journals in `folder` whose consoles have ended without a clean close:
// each is returned with its lock taken, so no other console takes it too.
struct AbandonedJournal
{
    QString path;
    std::unique_ptr<QLockFile> lock;
};
std::vector<AbandonedJournal> takeAbandonedJournals(const QString& folder,
                                                    const QString& ownPath = {});

} // namespace zel
