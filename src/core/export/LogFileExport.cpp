/*
 * Exports a log as one or more sheet files in three steps: stage, sync, publish. stageLogFile()
 * cuts a source of known length into parts, while stageParts() asks a PartWriter for one part
 * after another until it reports the last. Both fill a StagedExport in which m_targets and m_files
 * have one entry per part, in the same order. exportLogFile() and exportParts() run all three
 * steps and stop at the first error, before publish() if staging or syncing fails.
 */
#include "LogFileExport.h"

#include "core/export/ExportNames.h"
#include "core/export/ExportTargets.h"
#include "core/export/StagedFile.h"

#include <QDir>

namespace zel {

namespace {

QString nativeName(const QString& name)
{
    return QDir::toNativeSeparators(name);
}

} // namespace

// Leaves syncContents() and publish() to the caller, in that order. On an error the StagedExport
// goes out of scope here with the parts staged so far.
Expected<std::unique_ptr<StagedExport>> stageLogFile(const QString& fileName,
                                                     const SheetSource& source,
                                                     ProgressSink* progress,
                                                     const ExportOptions& options)
{
    std::unique_ptr<StagedExport> staged(new StagedExport(fileName, options));
    // The lower bound of 1 also keeps the division below from dividing by zero.
    const int rowsPerFile = qBound(1, options.rowsPerFile, kMaxSheetDataRows);
    staged->m_options.rowsPerFile = rowsPerFile;
    const int total = source.rowCount();
    // Rounded up: 2500 rows at 1000 per file make 3 parts. A source without rows still makes one
    // file.
    const int parts = qMax(1, (total + rowsPerFile - 1) / rowsPerFile);
    const bool replace = options.existing == ExportOptions::Existing::Replace;
    // Refused before anything is written: a folder, a read-only file.
    for (int part = 1; part <= parts; ++part) {
        const QString name = exportPartName(fileName, part);
        // Without Replace the name is taken as it is, with no link followed and no check made
        // here.
        if (!replace) {
            staged->m_targets.append(name);
            continue;
        }
        const Expected<QString> target = replaceableTarget(name);
        if (!target)
            return target.error();
        staged->m_targets.append(*target);
    }
    // Every part is written whole, unnamed, before any gets its name: a
    // failure or an interruption leaves no file cut short and any former
    // file of that name as it was.
    for (int part = 0; part < parts; ++part) {
        const QString& target = staged->m_targets[part];
        auto file = std::make_unique<StagedFile>();
        if (const Expected<void> opened = file->open(target); !opened)
            return opened.error();
        // Parts count from 0 here but from 1 in file names. Of 2500 rows at 1000 per file, the
        // last part starts at row 2000 and takes the 500 that are left.
        const int first = part * rowsPerFile;
        const Expected<void> result =
            writeSheet(file->device(), source, first, qMin(rowsPerFile, total - first), progress);
        if (!result)
            return Error{
                // Names the part as the operator chose it, not the target a link led to; the
                // second text is the reason alone.
                QStringLiteral("cannot write %1: %2")
                    .arg(nativeName(exportPartName(fileName, part + 1)), result.error().message),
                result.error().message};
        // Written to the disk while the next part is made. The last part's
        // sync follows at once and starts its own write.
        if (part + 1 < parts)
            file->startWriteBack();
        staged->m_files.push_back(std::move(file));
    }
    return staged;
}

// The number of parts is not known beforehand, so each target is checked just before its part is
// written: a third file that is read-only is refused after two parts have been staged.
Expected<std::unique_ptr<StagedExport>>
stageParts(const QString& fileName, const PartWriter& writePart, const ExportOptions& options)
{
    std::unique_ptr<StagedExport> staged(new StagedExport(fileName, options));
    // Only recorded in the options: where a part ends is up to writePart.
    staged->m_options.rowsPerFile = qBound(1, options.rowsPerFile, kMaxSheetDataRows);
    const bool replace = options.existing == ExportOptions::Existing::Replace;
    for (int part = 1;; ++part) {
        const QString name = exportPartName(fileName, part);
        QString target = name;
        if (replace) {
            const Expected<QString> replaceable = replaceableTarget(name);
            if (!replaceable)
                return replaceable.error();
            target = *replaceable;
        }
        staged->m_targets.append(target);
        auto file = std::make_unique<StagedFile>();
        if (const Expected<void> opened = file->open(target); !opened)
            return opened.error();
        // Parts count from 1. The result has two levels: no value means the write failed, a value
        // of false means this was the last part. The first part is therefore staged even if
        // nothing follows it.
        const Expected<bool> more = writePart(file->device(), part);
        if (!more)
            return Error{
                QStringLiteral("cannot write %1: %2").arg(nativeName(name), more.error().message),
                more.error().message};
        staged->m_files.push_back(std::move(file));
        if (!*more)
            return staged;
        // Reached through m_files because `file` has been moved from. Not done for the last part,
        // which has returned above.
        staged->m_files.back()->startWriteBack();
    }
}

Expected<QStringList> exportParts(const QString& fileName, const PartWriter& writePart,
                                  const ExportOptions& options)
{
    Expected<std::unique_ptr<StagedExport>> staged = stageParts(fileName, writePart, options);
    if (!staged)
        return staged.error();
    const std::unique_ptr<StagedExport> exported = staged.takeValue();
    // Must come before publish(): when the sync fails, no part has been given its name.
    if (const Expected<void> synced = exported->syncContents(); !synced)
        return synced.error();
    return exported->publish();
}

// Options other than rowsPerFile keep their defaults.
Expected<QStringList> exportLogFile(const QString& fileName, const SheetSource& source,
                                    ProgressSink* progress, int rowsPerFile)
{
    ExportOptions options;
    options.rowsPerFile = rowsPerFile;
    return exportLogFile(fileName, source, progress, options);
}

Expected<QStringList> exportLogFile(const QString& fileName, const SheetSource& source,
                                    ProgressSink* progress, const ExportOptions& options)
{
    Expected<std::unique_ptr<StagedExport>> staged =
        stageLogFile(fileName, source, progress, options);
    if (!staged)
        return staged.error();
    // Ownership moves out of `staged`, which must not be used for the export after this.
    const std::unique_ptr<StagedExport> exported = staged.takeValue();
    if (const Expected<void> synced = exported->syncContents(); !synced)
        return synced.error();
    return exported->publish();
}

} // namespace zel
