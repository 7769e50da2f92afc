/*
 * Finds and deletes the numbered files that a longer earlier export left after the last part of a
 * new one. The full parts are counted while the former files still hold their names; removal comes
 * after publishing, and StagedExport asks for it only when that count equals the parts written.
 */
#include "PartSeries.h"

#include "core/SystemError.h"
#include "core/export/ConsoleSheets.h"
#include "core/export/ExportNames.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace zel {

namespace {

// lstat() looks at a link itself, so a link to a regular file is not plain and ends the series; so
// does a name that cannot be examined.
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

bool mayLeaveStaleParts(const QString& fileName, int partsWritten)
{
    return isPlainFile(exportPartName(fileName, partsWritten + 1));
}

Expected<void> removeStaleParts(const QString& fileName, int partsWritten, int rowsPerPart)
{
    // With two parts written, a full part 3 and a short part 4 both go, and part 5 is never looked
    // at.
    for (int part = partsWritten + 1;; ++part) {
        const QString stale = exportPartName(fileName, part);
        if (!isPlainFile(stale) || !isConsoleSheet(stale))
            return {};
        // Read before it goes: a part short of full ends the series.
        const bool full = consoleSheetRows(stale) == rowsPerPart;
        if (::unlink(QFile::encodeName(stale).constData()) != 0) {
            const Error error = systemError(QStringLiteral("cannot remove"), stale, errno);
            return Error{QStringLiteral("%1, left by an earlier export under this name; it now "
                                        "reads as part %2 of this export")
                             .arg(error.message)
                             .arg(part),
                         error.reason};
        }
        if (!full)
            return {};
    }
}

} // namespace zel
