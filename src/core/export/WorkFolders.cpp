/*
 * Makes the two working folders and keeps a separate result for each, so one failing does not stop
 * the other from being tried.
 */
#include "WorkFolders.h"

#include "core/Paths.h"
#include "core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace zel {

namespace {

Expected<void> makeFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return {};
    // Saved before isDir(), which may overwrite errno. EEXIST alone is not success: a plain file
    // may hold the name.
    const int error = errno;
    if (error == EEXIST && QFileInfo(path).isDir())
        return {};
    return systemError(QStringLiteral("cannot create the folder"), path, error);
}

} // namespace

WorkFolderResults createWorkFolders(const QString& workDir)
{
    return {makeFolder(joinPath(workDir, QString::fromLatin1(kTempFolderName))),
            makeFolder(joinPath(workDir, QString::fromLatin1(kAutoSaveFolderName)))};
}

QString currentWorkDir()
{
    return QDir::toNativeSeparators(QDir::currentPath());
}

} // namespace zel
