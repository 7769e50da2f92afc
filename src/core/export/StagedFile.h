#pragma once

#include "core/Expected.h"
#include "core/journal/RowJournal.h"

#include <QFile>
#include <QString>

namespace zel {

// A file written in full before it gets a name: it lives unnamed (or under a
// staging name, see ExportLeftovers.h) in its folder until publish() gives
// it its name, so that nobody ever sees it cut short, and nothing is left of
// it when it is not published.
//
// File systems without unnamed files, renames that keep an existing name or
// links (FAT and exFAT through FUSE, NTFS-3G, network shares) get the same
// promises another way: the final name is claimed by an exclusive create,
// and the staging file is renamed over that claim, so a name never ends up
// holding a file cut short, nor replaces a file the export did not write.
class StagedFile
{
public:
    enum class Existing
    {
        Replace,
        Keep
    };

    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Opens a file beside `finalName`, which it is to become (and which the
    // messages name).
    Expected<void> open(const QString& finalName);
    QIODevice& device() { return m_device; }
    // Hands what was written to the disk without waiting for it.
    void startWriteBack();
    // Waits until the contents are on the disk and notes what the file is.
    // Touches nothing but the file: any thread may call it.
    Expected<void> finish();
    // The file as finish() found it; `name` is left empty.
    const ExportedFile& identity() const { return m_identity; }

    // Gives the finished file `name`. With Existing::Keep a file already
    // there stays, and the call fails with `collided` set. With
    // Existing::Replace the new file takes the permissions of the one it
    // replaces.
    Expected<void> publish(const QString& name, Existing existing, bool* collided = nullptr);
    // Takes back a name this file was just published under.
    void unpublish(const QString& name);
    // What the last publish() could not clear away although the file got
    // its name (its staging name, still beside it); an empty message when
    // nothing.
    const Error& leftBehind() const { return m_leftBehind; }

private:
    Expected<void> publishNamed(const QString& name, Existing existing, bool* collided);
    Expected<void> publishUnnamed(const QString& name, Existing existing, bool* collided);
    // Renames the staging file to `name` where nothing has that name yet.
    int renameKeeping(const QString& name);
    int renameOverClaim(const QString& name);
    void keepModeOf(const QString& name);

    int m_fd = -1;
    QString m_finalName;
    QString m_stagingPath; // only while the file has a name that is not its own
    QString m_token;       // the one in the staging name
    bool m_unnamed = false;
    bool m_linksFail = false;
    bool m_claimStays = false; // a claim on the final name could not be removed
    QFile m_device;
    ExportedFile m_identity;
    Error m_leftBehind;
};

// Syncs a folder's entries to the disk, so that names just given outlast a
// power cut. A file system that has no such sync for folders (it keeps
// names safe by itself) counts as synced.
Expected<void> syncFolder(const QString& folder);

} // namespace zel
