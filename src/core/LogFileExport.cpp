#include "LogFileExport.h"

#include "core/ExportNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

#include <memory>
#include <vector>

namespace zel {

namespace {

QString nativeName(const QString& name)
{
    return QDir::toNativeSeparators(name);
}

// Parts after the last one written, left by an earlier, longer export to the
// same name, would read as this export's continuation.
void removeStaleParts(const QString& fileName, int partsWritten)
{
    for (int part = partsWritten + 1;; ++part) {
        const QString stale = exportPartName(fileName, part);
        if (!QFileInfo::exists(stale) || !QFile::remove(stale))
            break;
    }
}

// Hands a finished part to the disk at once, so that it is written while
// the next part is made; commit() then waits only for what is left.
void startWriteBack(QFileDevice& file)
{
#ifdef Q_OS_LINUX
    if (file.handle() >= 0)
        ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file);
#endif
}

} // namespace

Expected<QStringList> exportLogFile(const QString& fileName, const SheetSource& source,
                                    ProgressSink* progress, int rowsPerFile)
{
    rowsPerFile = qBound(1, rowsPerFile, kMaxSheetDataRows);
    const int total = source.rowCount();
    const int parts = qMax(1, (total + rowsPerFile - 1) / rowsPerFile);
    // Every part is written beside its final name and renamed into place
    // only once all are whole: a failure or an interruption leaves no file
    // cut short and any former file of that name as it was.
    std::vector<std::unique_ptr<QSaveFile>> files;
    QStringList names;
    for (int part = 0; part < parts; ++part) {
        const QString name = exportPartName(fileName, part + 1);
        auto file = std::make_unique<QSaveFile>(name);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return Error{
                QStringLiteral("cannot create %1: %2").arg(nativeName(name), file->errorString()),
                file->errorString()};
        const int first = part * rowsPerFile;
        const Expected<void> result =
            writeSheet(*file, source, first, qMin(rowsPerFile, total - first), progress);
        if (!result)
            return Error{
                QStringLiteral("cannot write %1: %2").arg(nativeName(name), result.error().message),
                result.error().message};
        startWriteBack(*file);
        names.append(name);
        files.push_back(std::move(file));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        // commit() syncs the file to disk before the rename: a file that
        // reaches its name is whole.
        if (!files[i]->commit())
            return Error{QStringLiteral("cannot write %1: %2")
                             .arg(nativeName(names[qsizetype(i)]), files[i]->errorString()),
                         files[i]->errorString()};
    }
    removeStaleParts(fileName, parts);
    return names;
}

} // namespace zel
