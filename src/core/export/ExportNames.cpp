#include "ExportNames.h"

#include "core/Paths.h"
#include "core/export/WorkFolders.h"

#include <QDir>

namespace zel {

namespace {

// Where the extension starts, or -1: the last of '.', the separator and ':'
// decides, so a dot in a folder name or a drive prefix is no extension.
qsizetype extensionStart(const QString& name)
{
    const QChar separator = QDir::separator();
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name[i];
        if (c == u'.')
            return i;
        if (c == separator || c == u':')
            return -1;
    }
    return -1;
}

// `suffix` put before the extension, or at the end where there is none.
QString beforeExtension(const QString& fileName, const QString& suffix)
{
    const qsizetype dot = extensionStart(fileName);
    if (dot < 0)
        return fileName + suffix;
    return fileName.left(dot) + suffix + fileName.mid(dot);
}

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

QString xlsExportName(const QString& chosen)
{
    const qsizetype dot = extensionStart(chosen);
    return (dot < 0 ? chosen : chosen.left(dot)) + QStringLiteral(".xls");
}

QString autoSaveFileName(const QString& workDir, int furnaceNo, const QDateTime& now)
{
    // Built field by field: QDateTime::toString would do, but a fixed layout
    // should not depend on how any formatter treats its pattern.
    const QDate d = now.date();
    const QTime t = now.time();
    const QString stamp = QString::number(d.year()).rightJustified(4, u'0') + u'-' +
                          twoDigits(d.month()) + u'-' + twoDigits(d.day()) + u'_' +
                          twoDigits(t.hour()) + u'-' + twoDigits(t.minute()) + u'-' +
                          twoDigits(t.second());
    return joinPath(joinPath(workDir, QString::fromLatin1(kAutoSaveFolderName)),
                    u'F' + QString::number(furnaceNo) + u'_' + stamp + QStringLiteral(".xls"));
}

QString recoveredFileName(const QString& workDir, int furnaceNo, const QDateTime& now)
{
    return beforeExtension(autoSaveFileName(workDir, furnaceNo, now), QStringLiteral("_recovered"));
}

QString bitmapFileName(const QString& chosen)
{
    return chosen + QStringLiteral(".bmp");
}

QString exportPartName(const QString& fileName, int part)
{
    if (part <= 1)
        return fileName;
    return beforeExtension(fileName, QStringLiteral("_part%1").arg(part));
}

QString numberedExportName(const QString& fileName, int n)
{
    if (n <= 1)
        return fileName;
    return beforeExtension(fileName, u'_' + QString::number(n));
}

} // namespace zel
