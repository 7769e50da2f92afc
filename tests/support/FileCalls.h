#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace zel::test {

// One fsync, fdatasync, rename, link, unlink or opendir the code under test
// asked for, as it stood when asked.
struct FileCall
{
    enum Kind
    {
        Sync, // fsync or fdatasync
        Rename,
        Link,      // linkat: an unnamed file, or a file, given a further name
        Unlink,    // a name removed
        ListFolder // a folder opened to read its entries
    } kind = Sync;
    int fd = -1;         // Sync: the descriptor
    bool folder = false; // Sync: a folder's descriptor
    QString path;        // Sync: as /proc names the descriptor; Rename, Link: the source;
                         // Unlink: the name; ListFolder: the folder
    QString to;          // Rename, Link: the new name
    quint64 device = 0;  // Sync: the file synced
    quint64 inode = 0;
    qint64 size = 0;
    QByteArray thread; // the calling thread's name
};

// Sees every fsync, fdatasync, rename, linkat, unlink and opendir of this process while it
// lives: a test that links FileCalls.cpp replaces the C library's calls with
// ones that ask the handler first. The handler returns 0 to let the call
// go on to the system, or an errno to fail it with, as a disk that cannot
// keep what it was given does. Calls come from any thread.
class FileCalls
{
public:
    using Handler = std::function<int(const FileCall&)>;
    explicit FileCalls(Handler handler);
    ~FileCalls();
    FileCalls(const FileCalls&) = delete;
    FileCalls& operator=(const FileCalls&) = delete;
};

} // namespace zel::test
