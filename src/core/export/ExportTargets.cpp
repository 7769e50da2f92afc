/*
 * Finds the file that replacing a chosen name would really write to, following symbolic links one
 * at a time and refusing what cannot be replaced, with errors that give the chosen name.
 */
#include "ExportTargets.h"

#include "core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace zel {

namespace {

// As many links in a row as the system itself follows.
constexpr int kMaxLinks = 40;

Error refused(const QString& name, const QString& reason)
{
    return Error{QStringLiteral("%1 %2").arg(QDir::toNativeSeparators(name), reason), reason};
}

bool readOnly(const QByteArray& path, const struct stat& info)
{
    // Tested apart from access(), which lets root write whatever the mode bits say.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    // Only EACCES counts as read-only; other failures of access() are not reported here.
    return ::access(path.constData(), W_OK) != 0 && errno == EACCES;
}

} // namespace

Expected<QString> replaceableTarget(const QString& name)
{
    QString path = name;
    for (int links = 0;; ++links) {
        const QByteArray encoded = QFile::encodeName(path);
        struct stat info = {};
        // lstat() looks at the link itself, where stat() would follow it and hide it from the
        // S_ISLNK test.
        if (::lstat(encoded.constData(), &info) != 0) {
            // Nothing there yet (a link may lead nowhere): writing creates it.
            if (errno == ENOENT)
                return path;
            return systemError(QStringLiteral("cannot write"), name, errno);
        }
        if (S_ISLNK(info.st_mode)) {
            // Forty links are followed and a forty-first is refused, so links that lead in a
            // circle end here.
            if (links == kMaxLinks)
                return systemError(QStringLiteral("cannot write"), name, ELOOP);
            const QString target = QFileInfo(path).symLinkTarget();
            if (target.isEmpty())
                return systemError(QStringLiteral("cannot write"), name, EINVAL);
            path = target;
            continue;
        }
        if (S_ISDIR(info.st_mode))
            return refused(name, QStringLiteral("is a folder"));
        if (!S_ISREG(info.st_mode))
            return refused(name, QStringLiteral("is not a plain file"));
        if (readOnly(encoded, info))
            return refused(name, QStringLiteral("is read-only"));
        return path;
    }
}

} // namespace zel
