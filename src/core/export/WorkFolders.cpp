#include "WorkFolders.h"

#include <QDir>

namespace zel {

QString joinPath(const QString& workDir, const QString& name)
{
    return workDir + QDir::separator() + name;
}

void createWorkFolders(const QString& workDir)
{
    QDir dir;
    for (const char* name : {kTempFolderName, kAutoSaveFolderName})
        dir.mkdir(joinPath(workDir, QString::fromLatin1(name)));
}

QString currentWorkDir()
{
    return QDir::toNativeSeparators(QDir::currentPath());
}

} // namespace zel
