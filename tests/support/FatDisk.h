#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace zel::test {

// A folder on a FAT disk mounted through FUSE (Debian's fusefat on an image
// that mkfs.vfat made): no unnamed files, no rename that keeps an existing
// name, no links, as on a USB stick or a share. Mounting needs root and
// /dev/fuse; elsewhere whyNot() says what is missing and the test skips.
class FatDisk
{
public:
    explicit FatDisk(int megabytes = 64)
    {
        const QStringList sbin{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), sbin);
        const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
        if (::geteuid() != 0)
            m_whyNot = QStringLiteral("mounting needs root");
        else if (!QFile::exists(QStringLiteral("/dev/fuse")))
            m_whyNot = QStringLiteral("there is no /dev/fuse");
        else if (mkfs.isEmpty() || fusefat.isEmpty())
            m_whyNot = QStringLiteral("fusefat and dosfstools are not installed");
        else if (!m_dir.isValid())
            m_whyNot = QStringLiteral("no temporary folder");
        if (!m_whyNot.isEmpty())
            return;
        const QString image = m_dir.filePath(QStringLiteral("disk.img"));
        m_path = m_dir.filePath(QStringLiteral("disk"));
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20) ||
            !QDir().mkdir(m_path) || !run(mkfs, {image}) ||
            // hard_remove: a removed name goes at once, as on a FAT disk the
            // kernel mounts. Without it the FUSE library keeps a file it
            // still thinks open as .fuse_hidden..., until the close of a
            // process killed a moment ago reaches it.
            !run(fusefat,
                 {QStringLiteral("-o"), QStringLiteral("rw+,hard_remove"), image, m_path})) {
            m_whyNot = QStringLiteral("the FAT image could not be made or mounted");
            return;
        }
        m_mounted = true;
    }
    ~FatDisk()
    {
        if (m_mounted && !run(QStringLiteral("umount"), {m_path}))
            run(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    }
    FatDisk(const FatDisk&) = delete;
    FatDisk& operator=(const FatDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return QDir(m_path).filePath(name); }

private:
    // The mount's daemon keeps writing after the command returns: its output
    // goes nowhere rather than into a pipe that closes under it.
    static bool run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments);
        return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QString m_path;
    QString m_whyNot;
    bool m_mounted = false;
};

} // namespace zel::test
