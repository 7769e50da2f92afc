#include "PartSeries.h"

#include "core/export/ConsoleSheets.h"
#include "core/export/ExportNames.h"

#include <QFile>

#include <sys/stat.h>

namespace zel {

namespace {

bool isPlainFile(const QString& path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

int fullLeadingParts(const QStringList& paths, int rowsPerPart)
{
    int full = 0;
    while (full < paths.size() && consoleSheetRows(paths[full]) == rowsPerPart)
        ++full;
    return full;
}

void removeStaleParts(const QString& fileName, int partsWritten, int rowsPerPart)
{
    for (int part = partsWritten + 1;; ++part) {
        const QString stale = exportPartName(fileName, part);
        if (!isPlainFile(stale) || !isConsoleSheet(stale))
            return;
        // Read before it goes: a part short of full ends the series.
        const bool full = consoleSheetRows(stale) == rowsPerPart;
        if (!QFile::remove(stale) || !full)
            return;
    }
}

} // namespace zel
