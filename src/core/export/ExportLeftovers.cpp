#include "ExportLeftovers.h"

#include "core/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

namespace {

const QLatin1String kTokenMark(".zel-");
const QLatin1String kStagingSuffix(".tmp");

// The folders removeDeadLeftoversOnce() has read, guarded by clearedMutex.
QMutex clearedMutex;

QSet<QString>& clearedFolders()
{
    static QSet<QString> folders;
    return folders;
}

// ".<name>.zel-<token>.tmp" gives back <name> and <token>.
bool splitStagingName(const QString& fileName, QString& finalName, QString& token)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+)\\.zel-([0-9a-f]{16})\\.tmp$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return false;
    finalName = match.captured(1);
    token = match.captured(2);
    return true;
}

bool holdsOnly(const QByteArray& path, const QByteArray& marker)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    QByteArray start(marker.size() + 1, '\0');
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const ssize_t got = regular ? ::pread(fd, start.data(), size_t(start.size()), 0) : -1;
    ::close(fd);
    return got == marker.size() && start.startsWith(marker);
}

void removeIfDead(const QString& folder, const QString& fileName)
{
    QString finalName, token;
    if (!splitStagingName(fileName, finalName, token))
        return;
    const QByteArray staging = QFile::encodeName(joinPath(folder, fileName));
    const int fd = ::open(staging.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info = {};
    // Held: its export still runs. Where the file system keeps no locks at
    // all, nothing tells a running export from an ended one: all stay.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    // The claim first: once the staging file is gone nothing ties the claim
    // to this export any more.
    const QByteArray claim = QFile::encodeName(joinPath(folder, finalName));
    if (holdsOnly(claim, claimMarker(token)))
        ::unlink(claim.constData());
    ::unlink(staging.constData());
    ::close(fd);
}

} // namespace

QString newStagingToken()
{
    return QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                    QLatin1Char('0'));
}

QString stagingPath(const QString& finalPath, const QString& token)
{
    const QFileInfo info(finalPath);
    return joinPath(info.path(), u'.' + info.fileName() + kTokenMark + token + kStagingSuffix);
}

QByteArray claimMarker(const QString& token)
{
    return QByteArrayLiteral("zel export claim ") + token.toLatin1() + '\n';
}

void removeDeadLeftovers(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        // Cheap tests first: a folder of thousands of exports has none of these.
        if (entry->d_name[0] != '.' || !std::strstr(entry->d_name, ".zel-"))
            continue;
        names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    for (const QString& name : names)
        removeIfDead(folder, name);
}

void removeDeadLeftoversOnce(const QString& folder)
{
    {
        const QMutexLocker locker(&clearedMutex);
        if (clearedFolders().contains(folder))
            return;
        clearedFolders().insert(folder);
    }
    removeDeadLeftovers(folder);
}

void forgetLeftoversCleared(const QString& folder)
{
    const QMutexLocker locker(&clearedMutex);
    clearedFolders().remove(folder);
}

} // namespace zel
