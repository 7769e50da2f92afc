#pragma once

#include "core/Expected.h"
#include "core/journal/RowJournal.h"
#include "core/xls/SheetWriter.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

namespace zel {

class StagedFile;

struct ExportOptions
{
    int rowsPerFile = kMaxSheetDataRows;
    // Replace: the name was chosen by the operator, and the export writes it
    // as writing that file would (see replaceableTarget()). KeepExisting: a
    // file that appears under the name meanwhile (another console's) stays,
    // and the export takes the next free "<name>_<n>.xls".
    enum class Existing
    {
        Replace,
        KeepExisting
    } existing = Existing::Replace;
    // Called once every part is whole on the disk and before any gets its
    // name, with the files it will be (a link's target rather than the
    // link); a failure ends the export with no file changed. Called again if
    // the names have to change.
    std::function<Expected<void>(const QVector<ExportedFile>&)> beforePublishing;
    // Called, once every part has its name, with each thing the export
    // could not clear away: the export itself went well, but somebody
    // should hear of it (a stale part that stays, a temporary name left).
    std::function<void(const Error&)> leftBehind;
};

// An export whose parts are all written, unnamed, waiting to be put on the
// disk and named. Dropped before publish() has named them, it leaves
// nothing behind and no file changed.
class StagedExport
{
public:
    ~StagedExport();
    StagedExport(const StagedExport&) = delete;
    StagedExport& operator=(const StagedExport&) = delete;

    // Waits until every part's contents are on the disk. Reads nothing of
    // the source and touches only files: another thread may run it while
    // the one that wrote the parts goes on.
    Expected<void> syncContents();
    // Announces the parts (beforePublishing, on the calling thread), names
    // them, waits until the names are on the disk and removes stale parts.
    // Returns the names written, in order.
    Expected<QStringList> publish();
    // After a failed publish(): whether files kept their new names all the
    // same (a manual export whose names the disk did not confirm; the
    // files it replaced cannot come back).
    bool leftNamed() const { return m_leftNamed; }

private:
    friend Expected<std::unique_ptr<StagedExport>>
    stageLogFile(const QString&, const SheetSource&, ProgressSink*, const ExportOptions&);
    friend Expected<std::unique_ptr<StagedExport>>
    stageParts(const QString&, const std::function<Expected<bool>(QIODevice&, int)>&,
               const ExportOptions&);
    StagedExport(const QString& fileName, const ExportOptions& options);

    Expected<void> syncFolders(const QStringList& names);

    QString m_fileName;
    ExportOptions m_options;
    std::vector<std::unique_ptr<StagedFile>> m_files;
    // Where each part is written: for Replace, links followed.
    QStringList m_targets;
    // Of the files being replaced, how many from the first on were full
    // parts; counted only where a part after the last may be stale.
    int m_formerFullParts = 0;
    bool m_synced = false;
    bool m_published = false;
    bool m_leftNamed = false;
};

} // namespace zel
