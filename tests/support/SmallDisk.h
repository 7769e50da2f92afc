#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace zel::test {

// A folder on a small disk (tmpfs), to fill up for real. Mounting needs
// root; elsewhere the test that wants it is skipped.
class SmallDisk
{
public:
    explicit SmallDisk(const QString& size = QStringLiteral("64k"))
    {
        if (::geteuid() != 0 || !m_dir.isValid())
            return;
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                                      {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                       QStringLiteral("-o"), QStringLiteral("size=") + size,
                                       QStringLiteral("tmpfs"), m_dir.path()}) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_dir.path()});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace zel::test
