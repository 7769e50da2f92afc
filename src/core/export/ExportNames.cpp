#include "ExportNames.h"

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
    const QChar separator = QDir::separator();
    return workDir + separator + QStringLiteral("AutoSave") + separator + u'F' +
           QString::number(furnaceNo) + u'_' + stamp + QStringLiteral(".xls");
}

QString recoveredFileName(const QString& workDir, int furnaceNo, const QDateTime& now)
{
    QString name = autoSaveFileName(workDir, furnaceNo, now);
    name.insert(name.size() - int(qstrlen(".xls")), QStringLiteral("_recovered"));
    return name;
}

QString bitmapFileName(const QString& chosen)
{
    return chosen + QStringLiteral(".bmp");
}

QString exportPartName(const QString& fileName, int part)
{
    if (part <= 1)
        return fileName;
    const qsizetype dot = extensionStart(fileName);
    const QString suffix = QStringLiteral("_part%1").arg(part);
    if (dot < 0)
        return fileName + suffix;
    return fileName.left(dot) + suffix + fileName.mid(dot);
}

QString numberedExportName(const QString& fileName, int n)
{
    if (n <= 1)
        return fileName;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = dot < 0 ? fileName : fileName.left(dot);
    const QString extension = dot < 0 ? QString() : fileName.mid(dot);
    return stem + u'_' + QString::number(n) + extension;
}

} // namespace zel
