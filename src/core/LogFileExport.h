#pragma once

#include "core/Expected.h"
#include "core/SheetWriter.h"

#include <QString>
#include <QStringList>

namespace zel {

// Exports the whole source to `fileName`, replacing any such file. A source of
// more rows than one sheet holds continues in further files named by
// exportPartName(); every file starts with the title row. The files appear
// under their names only when all are complete; on failure none is changed.
// Parts of an earlier export to the same name beyond the last one written
// are removed. Returns the files written, in order; an error carries the
// operating system's reason apart as well.
Expected<QStringList> exportLogFile(const QString& fileName, const SheetSource& source,
                                    ProgressSink* progress, int rowsPerFile = kMaxSheetDataRows);

} // namespace zel
