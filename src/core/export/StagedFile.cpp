#include "StagedFile.h"

#include "core/SystemError.h"
#include "core/export/ExportLeftovers.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

namespace {

constexpr int kMaxStagingAttempts = 100;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Links an open unnamed file under `name`, never over an existing one.
int linkUnnamed(int fd, const QString& name)
{
    const QByteArray procPath = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, procPath.constData(), AT_FDCWD, encoded(name).constData(),
                 AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    // No /proc: the descriptor itself, where the process may.
    return ::linkat(fd, "", AT_FDCWD, encoded(name).constData(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// The errors of a file system that does not have the call at all.
bool unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY;
}

} // namespace

StagedFile::~StagedFile()
{
    m_device.close();
    // Gone before the lock is let go: no other export takes it for a leftover.
    // Beside a claim that could not be removed it stays: it is what tells
    // the next export that the claim is a leftover.
    if (!m_stagingPath.isEmpty() && !m_claimStays)
        ::unlink(encoded(m_stagingPath).constData());
    if (m_fd >= 0)
        ::close(m_fd);
}

Expected<void> StagedFile::open(const QString& finalName)
{
    m_finalName = finalName;
    const QString folder = QFileInfo(finalName).absolutePath();
    m_fd = ::open(encoded(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    m_unnamed = m_fd >= 0;
    if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a staging name until published.
        for (int attempt = 0; m_fd < 0 && attempt < kMaxStagingAttempts; ++attempt) {
            m_token = newStagingToken();
            m_stagingPath = stagingPath(finalName, m_token);
            m_fd = ::open(encoded(m_stagingPath).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            m_stagingPath.clear();
    }
    if (m_fd < 0)
        return systemError(QStringLiteral("cannot create"), finalName, errno);
    // Held while this export runs: what an export clears away as left over
    // by a dead one is only what nobody holds.
    ::flock(m_fd, LOCK_EX | LOCK_NB);
    if (!m_device.open(m_fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                       QFileDevice::DontCloseHandle))
        return Error{QStringLiteral("cannot create %1: %2")
                         .arg(QDir::toNativeSeparators(finalName), m_device.errorString()),
                     m_device.errorString()};
    return {};
}

void StagedFile::startWriteBack()
{
    ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

Expected<void> StagedFile::finish()
{
    m_device.close();
    if (::fdatasync(m_fd) != 0)
        return systemError(QStringLiteral("cannot write"), m_finalName, errno);
    struct stat info = {};
    if (::fstat(m_fd, &info) != 0)
        return systemError(QStringLiteral("cannot write"), m_finalName, errno);
    m_identity.device = quint64(info.st_dev);
    m_identity.inode = quint64(info.st_ino);
    m_identity.size = qint64(info.st_size);
    return {};
}

Expected<void> StagedFile::publish(const QString& name, Existing existing, bool* collided)
{
    if (collided)
        *collided = false;
    m_leftBehind = Error{};
    if (existing == Existing::Replace)
        keepModeOf(name);
    return m_unnamed ? publishUnnamed(name, existing, collided)
                     : publishNamed(name, existing, collided);
}

Expected<void> StagedFile::publishUnnamed(const QString& name, Existing existing, bool* collided)
{
    int error = 0;
    if (existing == Existing::Keep) {
        error = linkUnnamed(m_fd, name);
        if (error == EEXIST && collided)
            *collided = true;
    } else {
        // Linked under a name of its own first, then renamed over the old file
        // in one step: the name always holds one whole file or the other.
        QString hidden;
        do {
            hidden = stagingPath(name, newStagingToken());
            error = linkUnnamed(m_fd, hidden);
        } while (error == EEXIST);
        if (error == 0 && ::rename(encoded(hidden).constData(), encoded(name).constData()) != 0) {
            error = errno;
            ::unlink(encoded(hidden).constData());
        }
    }
    if (error != 0)
        return systemError(QStringLiteral("cannot create"), name, error);
    return {};
}

Expected<void> StagedFile::publishNamed(const QString& name, Existing existing, bool* collided)
{
    int error = 0;
    if (existing == Existing::Keep) {
        error = renameKeeping(name);
        if (error == EEXIST && collided)
            *collided = true;
    } else if (::rename(encoded(m_stagingPath).constData(), encoded(name).constData()) != 0) {
        error = errno;
    }
    if (error != 0)
        return systemError(QStringLiteral("cannot create"), name, error);
    m_stagingPath.clear();
    return {};
}

int StagedFile::renameKeeping(const QString& name)
{
    const QByteArray from = encoded(m_stagingPath);
    const QByteArray to = encoded(name);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!unsupported(errno))
        return errno;
    if (!m_linksFail) {
        if (::link(from.constData(), to.constData()) == 0) {
            // The file has its name either way; a staging name that stays
            // is a second name for it until the next export into the folder
            // clears it away.
            if (::unlink(from.constData()) != 0)
                m_leftBehind = systemError(QStringLiteral("cannot remove the temporary name"),
                                           m_stagingPath, errno);
            return 0;
        }
        if (errno != EPERM && !unsupported(errno))
            return errno;
        m_linksFail = true;
    }
    return renameOverClaim(name);
}

int StagedFile::renameOverClaim(const QString& name)
{
    // The staging name tells which name its claim is on, for the clearing
    // up after an export killed in between.
    if (const QString renamed = stagingPath(name, m_token); renamed != m_stagingPath) {
        if (::rename(encoded(m_stagingPath).constData(), encoded(renamed).constData()) != 0)
            return errno;
        m_stagingPath = renamed;
    }
    const QByteArray to = encoded(name);
    const int claim =
        ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (claim < 0)
        return errno;
    const QByteArray marker = claimMarker(m_token);
    const bool marked = ::write(claim, marker.constData(), size_t(marker.size())) == marker.size();
    ::close(claim);
    // Only over a claim that is ours for certain: the name is this export's
    // from the exclusive create on, so the rename replaces nobody's file.
    if (!marked || ::rename(encoded(m_stagingPath).constData(), to.constData()) != 0) {
        const int error = marked ? errno : EIO;
        m_claimStays = ::unlink(to.constData()) != 0 && errno != ENOENT && marked;
        return error;
    }
    return 0;
}

void StagedFile::keepModeOf(const QString& name)
{
    struct stat former = {};
    if (::stat(encoded(name).constData(), &former) == 0 && S_ISREG(former.st_mode))
        ::fchmod(m_fd, former.st_mode & 07777);
}

void StagedFile::unpublish(const QString& name)
{
    if (m_unnamed) {
        ::unlink(encoded(name).constData());
        return;
    }
    // Back under a staging name, which the destructor removes.
    m_token = newStagingToken();
    const QString staging = stagingPath(m_finalName, m_token);
    if (::rename(encoded(name).constData(), encoded(staging).constData()) == 0)
        m_stagingPath = staging;
}

Expected<void> syncFolder(const QString& folder)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemError(QStringLiteral("cannot sync"), folder, errno);
    const int result = ::fsync(fd);
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    if (error != 0 && !unsupported(error))
        return systemError(QStringLiteral("cannot sync"), folder, error);
    return {};
}

} // namespace zel
