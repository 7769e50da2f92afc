#pragma once

#include "core/Expected.h"

#include <QString>

#include <memory>

namespace zel {

// Who owns a journal: a lock file held with flock(2) for as long as its
// console runs. The kernel lets it go when the process ends, however it
// ends, so a journal is taken for abandoned exactly when its console is
// gone, whatever process ids the consoles had.
class JournalLock
{
public:
    // Takes the lock at `path`, creating the file; fails when another
    // process holds it (`held` set) or the file cannot be made.
    static Expected<std::unique_ptr<JournalLock>> take(const QString& path, bool* held = nullptr);
    ~JournalLock();
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

    // Removes the lock file while still holding it.
    void remove();
    // Whether the lock's name still leads to the file held: a lock whose
    // file was removed keeps no other process out.
    bool stillNamed() const;
    QString path() const { return m_path; }

private:
    JournalLock(int fd, const QString& path) : m_fd(fd), m_path(path) {}

    int m_fd = -1;
    QString m_path;
};

} // namespace zel
