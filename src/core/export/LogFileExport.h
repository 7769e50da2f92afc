#pragma once

#include "core/Expected.h"
#include "core/journal/RowJournal.h"
#include "core/xls/SheetWriter.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace zel {

struct ExportOptions
{
    int rowsPerFile = kMaxSheetDataRows;
    // Replace: the name was chosen by the operator, an existing file of that
    // name goes. KeepExisting: a file that appears under the name meanwhile
    // (another console's) stays, and the export takes the next free
    // "<name>_<n>.xls".
    enum class Existing
    {
        Replace,
        KeepExisting
    } existing = Existing::Replace;
    // Called once every part is whole on the disk and before any gets its
    // name, with the names it will get; a failure ends the export with no
    // file changed. Called again if the names have to change.
    std::function<Expected<void>(const QVector<ExportedFile>&)> beforePublishing;
};

// Exports the whole source to `fileName`. A source of more rows than one
// sheet holds continues in further files named by exportPartName(); every
// file starts with the title row. The files appear under their names only
// when all are complete; on failure none is changed. Parts of an earlier
// export of this console to the same name beyond the last one written are
// removed; other files are left alone. Returns the files written, in order;
// an error carries the operating system's reason apart as well.
Expected<QStringList> exportLogFile(const QString& fileName, const SheetSource& source,
                                    ProgressSink* progress, const ExportOptions& options);
Expected<QStringList> exportLogFile(const QString& fileName, const SheetSource& source,
                                    ProgressSink* progress, int rowsPerFile = kMaxSheetDataRows);

// Whether a file begins as the sheets this console writes do.
bool isConsoleSheet(const QString& path);

} // namespace zel
