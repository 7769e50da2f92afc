#pragma once

#include "core/Expected.h"
#include "core/export/StagedExport.h"
#include "core/xls/SheetWriter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zel {

// Writes every part of the export of `source` to `fileName`, unnamed: what
// the thread that owns the source must do itself. A source of more rows
// than one sheet holds continues in further files named by
// exportPartName(); every file starts with the title row.
Expected<std::unique_ptr<StagedExport>> stageLogFile(const QString& fileName,
                                                     const SheetSource& source,
                                                     ProgressSink* progress,
                                                     const ExportOptions& options);

// The whole export at once: staged, synced and published. The files appear
// under their names only when all are complete and on the disk; on failure
// none is changed (but for a manual export whose names the disk would not
// confirm, see StagedExport::leftNamed()). Parts of an earlier export to the same name beyond the
// last one written are removed where they continue it (see PartSeries.h);
// other files are left alone. Returns the files written, in order; an error
// carries the operating system's reason apart as well.
Expected<QStringList> exportLogFile(const QString& fileName, const SheetSource& source,
                                    ProgressSink* progress, const ExportOptions& options);
Expected<QStringList> exportLogFile(const QString& fileName, const SheetSource& source,
                                    ProgressSink* progress, int rowsPerFile = kMaxSheetDataRows);

// Writes part `part` (1 on) of an export whose length is known only once it
// is read: true when rows are left for a further part.
using PartWriter = std::function<Expected<bool>(QIODevice& device, int part)>;

// As stageLogFile(), for a source read once, a part at a time, as it is
// written (a span of the run history): each part's name is checked when its
// turn comes, still before any part is named.
Expected<std::unique_ptr<StagedExport>>
stageParts(const QString& fileName, const PartWriter& writePart, const ExportOptions& options);
// As exportLogFile(): staged, synced and published, all parts or none.
Expected<QStringList> exportParts(const QString& fileName, const PartWriter& writePart,
                                  const ExportOptions& options);

} // namespace zel
