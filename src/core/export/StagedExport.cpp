#include "StagedExport.h"

#include "core/export/ExportLeftovers.h"
#include "core/export/ExportNames.h"
#include "core/export/PartSeries.h"
#include "core/export/StagedFile.h"

#include <QFileInfo>

namespace zel {

namespace {

constexpr int kMaxNameAttempts = 1000;

bool anyPartTaken(const QString& fileName, int parts)
{
    for (int part = 1; part <= parts; ++part) {
        if (QFileInfo::exists(exportPartName(fileName, part)))
            return true;
    }
    return false;
}

QStringList foldersOf(const QStringList& names)
{
    QStringList folders;
    for (const QString& name : names) {
        const QString folder = QFileInfo(name).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

} // namespace

StagedExport::StagedExport(const QString& fileName, const ExportOptions& options)
    : m_fileName(fileName), m_options(options)
{}

StagedExport::~StagedExport()
{
    bool leftSomething = !m_published;
    for (const std::unique_ptr<StagedFile>& file : m_files)
        leftSomething = leftSomething || !file->leftBehind().message.isEmpty();
    // Closed first: a name left behind is a leftover only once nobody holds it.
    m_files.clear();
    // A failed export may have left names it could not remove (a stick pulled
    // in the middle): the next export into the folder looks for them again.
    if (leftSomething) {
        for (const QString& folder : foldersOf(m_targets))
            forgetLeftoversCleared(folder);
    }
}

Expected<void> StagedExport::syncContents()
{
    // What exports killed in the middle left here goes first; this export's
    // own files are held and stay.
    for (const QString& folder : foldersOf(m_targets))
        removeDeadLeftoversOnce(folder);
    for (const auto& file : m_files) {
        if (const Expected<void> finished = file->finish(); !finished)
            return finished.error();
    }
    if (m_options.existing == ExportOptions::Existing::Replace &&
        mayLeaveStaleParts(m_fileName, int(m_files.size())))
        m_formerFullParts = fullLeadingParts(m_targets, m_options.rowsPerFile);
    m_synced = true;
    return {};
}

Expected<QStringList> StagedExport::publish()
{
    if (!m_synced) {
        if (const Expected<void> synced = syncContents(); !synced)
            return synced.error();
    }
    const int parts = int(m_files.size());
    const bool keepExisting = m_options.existing == ExportOptions::Existing::KeepExisting;
    QString base = m_fileName;
    QStringList names;
    for (int attempt = 1;; ++attempt) {
        names.clear();
        if (keepExisting) {
            // Looked up first so that the usual case needs one attempt; the
            // publishing below is what keeps two consoles apart.
            int n = attempt;
            base = numberedExportName(m_fileName, n);
            while (anyPartTaken(base, parts) && n < kMaxNameAttempts)
                base = numberedExportName(m_fileName, ++n);
            for (int part = 1; part <= parts; ++part)
                names.append(exportPartName(base, part));
        } else {
            names = m_targets;
        }
        QVector<ExportedFile> named;
        for (int i = 0; i < parts; ++i) {
            ExportedFile file = m_files[size_t(i)]->identity();
            file.name = names[i];
            named.append(file);
        }
        if (m_options.beforePublishing) {
            if (const Expected<void> told = m_options.beforePublishing(named); !told)
                return told.error();
        }
        bool collided = false;
        const auto existing =
            keepExisting ? StagedFile::Existing::Keep : StagedFile::Existing::Replace;
        int published = 0;
        Error failure;
        for (; published < parts; ++published) {
            const Expected<void> done =
                m_files[size_t(published)]->publish(names[published], existing, &collided);
            if (!done) {
                failure = done.error();
                break;
            }
        }
        if (published == parts)
            break;
        // Taken back: an export shows all its parts or none.
        for (int i = 0; i < published; ++i)
            m_files[size_t(i)]->unpublish(names[i]);
        if (!collided || attempt >= kMaxNameAttempts)
            return failure;
    }
    if (const Expected<void> synced = syncFolders(names); !synced) {
        // Names that were free are taken back, so that the rows, which stay
        // unsaved, are written once; an operator's file once replaced cannot
        // come back, and the new one is whole.
        if (keepExisting) {
            for (int i = 0; i < parts; ++i)
                m_files[size_t(i)]->unpublish(names[i]);
        }
        m_leftNamed = !keepExisting;
        return synced.error();
    }
    QVector<Error> leftBehind;
    for (const std::unique_ptr<StagedFile>& file : m_files) {
        if (!file->leftBehind().message.isEmpty())
            leftBehind.append(file->leftBehind());
    }
    if (!keepExisting && m_formerFullParts == parts) {
        if (const Expected<void> removed =
                removeStaleParts(m_fileName, parts, m_options.rowsPerFile);
            !removed)
            leftBehind.append(removed.error());
    }
    if (m_options.leftBehind) {
        for (const Error& error : std::as_const(leftBehind))
            m_options.leftBehind(error);
    }
    QStringList written;
    for (int part = 1; part <= parts; ++part)
        written.append(exportPartName(base, part));
    m_published = true;
    return written;
}

Expected<void> StagedExport::syncFolders(const QStringList& names)
{
    for (const QString& folder : foldersOf(names)) {
        if (const Expected<void> synced = syncFolder(folder); !synced)
            return synced;
    }
    return {};
}

} // namespace zel
