#pragma once

#include "core/Expected.h"
#include "core/journal/RowJournal.h"

#include <QFile>
#include <QString>

namespace zel {

// A file written in full before it gets a name: it lives unnamed (or under a
// hidden temporary name) in its folder until publish() links it in, so that
// nobody ever sees it cut short, and nothing is left of it when it is not
// published.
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

    // Opens an unnamed file in `folder`; `nameForErrors` says which file it
    // will become, for the messages.
    Expected<void> open(const QString& folder, const QString& nameForErrors);
    QIODevice& device() { return m_device; }
    // Hands what was written to the disk without waiting for it.
    void startWriteBack();
    // Waits until the contents are on the disk and notes what the file is.
    Expected<void> finish();
    // The file as finish() found it; `name` is left empty.
    const ExportedFile& identity() const { return m_identity; }

    // Gives the finished file `name`. With Existing::Keep a file already
    // there stays, and the call fails with `collided` set.
    Expected<void> publish(const QString& name, Existing existing, bool* collided = nullptr);
    // Takes back a name this file was just published under.
    void unpublish(const QString& name);

private:
    int m_fd = -1;
    QString m_folder;
    QString m_nameForErrors;
    QString m_tempPath; // only where the file system has no unnamed files
    bool m_named = false;
    QFile m_device;
    ExportedFile m_identity;
};

// Syncs a folder's entries to the disk, so that names just given outlast a
// power cut.
void syncFolder(const QString& folder);

} // namespace zel
