#include "JournalLock.h"

#include "core/SystemError.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

Expected<std::unique_ptr<JournalLock>> JournalLock::take(const QString& path, bool* held)
{
    if (held)
        *held = false;
    const QByteArray name = QFile::encodeName(path);
    for (;;) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return systemError(QStringLiteral("cannot lock"), path, errno);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK && held) {
                *held = true;
                return Error{QStringLiteral("%1 is held").arg(QDir::toNativeSeparators(path))};
            }
            return systemError(QStringLiteral("cannot lock"), path, error);
        }
        // A console closing cleanly removes its lock file while holding it:
        // a lock taken on a file that no longer has the name is no lock.
        std::unique_ptr<JournalLock> lock(new JournalLock(fd, path));
        if (lock->stillNamed()) {
            // For a person looking at the folder: who holds it.
            const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
            if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
                const ssize_t written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
            return lock;
        }
    }
}

JournalLock::~JournalLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void JournalLock::remove()
{
    ::unlink(QFile::encodeName(m_path).constData());
}

bool JournalLock::stillNamed() const
{
    struct stat held = {}, named = {};
    return ::fstat(m_fd, &held) == 0 &&
           ::stat(QFile::encodeName(m_path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace zel
