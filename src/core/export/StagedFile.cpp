#include "StagedFile.h"

#include "core/SystemError.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

QString hiddenNameBeside(const QString& name)
{
    const QFileInfo info(name);
    return info.dir().filePath(
        QStringLiteral(".%1.%2.tmp")
            .arg(info.fileName())
            .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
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

// Renames without replacing; file systems without the flag get link + unlink.
int renameKeeping(const QString& from, const QString& to)
{
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(encoded(from).constData(), encoded(to).constData()) != 0)
        return errno;
    ::unlink(encoded(from).constData());
    return 0;
}

} // namespace

StagedFile::~StagedFile()
{
    m_device.close();
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_tempPath.isEmpty())
        ::unlink(encoded(m_tempPath).constData());
}

Expected<void> StagedFile::open(const QString& folder, const QString& nameForErrors)
{
    m_folder = folder;
    m_nameForErrors = nameForErrors;
    m_fd = ::open(encoded(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a hidden name until published.
        QByteArray pattern = encoded(hiddenNameBeside(nameForErrors)) + ".XXXXXX";
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd >= 0) {
            m_named = true;
            m_tempPath = QFile::decodeName(pattern);
            ::fchmod(
                m_fd, 0666 & ~[] {
                    const mode_t mask = ::umask(0);
                    ::umask(mask);
                    return mask;
                }());
        }
    }
    if (m_fd < 0)
        return systemError(QStringLiteral("cannot create"), nameForErrors, errno);
    if (!m_device.open(m_fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                       QFileDevice::DontCloseHandle))
        return Error{QStringLiteral("cannot create %1: %2")
                         .arg(QDir::toNativeSeparators(nameForErrors), m_device.errorString()),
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
        return systemError(QStringLiteral("cannot write"), m_nameForErrors, errno);
    struct stat info = {};
    if (::fstat(m_fd, &info) != 0)
        return systemError(QStringLiteral("cannot write"), m_nameForErrors, errno);
    m_identity.device = quint64(info.st_dev);
    m_identity.inode = quint64(info.st_ino);
    m_identity.size = qint64(info.st_size);
    return {};
}

Expected<void> StagedFile::publish(const QString& name, Existing existing, bool* collided)
{
    if (collided)
        *collided = false;
    int error = 0;
    if (!m_tempPath.isEmpty()) {
        if (existing == Existing::Keep) {
            error = renameKeeping(m_tempPath, name);
        } else if (::rename(encoded(m_tempPath).constData(), encoded(name).constData()) != 0) {
            error = errno;
        }
        if (error == 0)
            m_tempPath.clear();
    } else if (existing == Existing::Keep) {
        error = linkUnnamed(m_fd, name);
    } else {
        // Linked under a name of its own first, then renamed over the old file
        // in one step: the name always holds one whole file or the other.
        QString hidden;
        do {
            hidden = hiddenNameBeside(name);
            error = linkUnnamed(m_fd, hidden);
        } while (error == EEXIST);
        if (error == 0 && ::rename(encoded(hidden).constData(), encoded(name).constData()) != 0) {
            error = errno;
            ::unlink(encoded(hidden).constData());
        }
    }
    if (error == EEXIST && existing == Existing::Keep && collided)
        *collided = true;
    if (error != 0)
        return systemError(QStringLiteral("cannot create"), name, error);
    return {};
}

void StagedFile::unpublish(const QString& name)
{
    if (!m_named) {
        ::unlink(encoded(name).constData());
        return;
    }
    const QString hidden = hiddenNameBeside(m_nameForErrors);
    if (renameKeeping(name, hidden) == 0)
        m_tempPath = hidden;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace zel
