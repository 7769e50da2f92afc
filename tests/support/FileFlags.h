#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zel::test {

// A file or folder that refuses what the test asks of it, even to root.
// FS_APPEND_FL on a folder: nothing in it can be removed. FS_IMMUTABLE_FL on
// a folder: nothing can be added or removed, files already in it are
// written as before; on a file: it can be neither written, even through a
// descriptor opened before, nor removed. Setting a flag needs root and a
// file system that has it; the flag goes with the object.
class FileFlag
{
public:
    FileFlag(const QString& path, int flag) : m_path(path), m_flag(flag) { m_set = change(true); }
    ~FileFlag() { lift(); }
    FileFlag(const FileFlag&) = delete;
    FileFlag& operator=(const FileFlag&) = delete;

    bool isSet() const { return m_set; }
    void lift()
    {
        if (m_set)
            change(false);
        m_set = false;
    }

private:
    bool change(bool on) const
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | m_flag : flags & ~m_flag;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString m_path;
    int m_flag;
    bool m_set = false;
};

} // namespace zel::test
