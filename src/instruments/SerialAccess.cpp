/*
 * Turns a configured device name into a path and words the reason an open failed, looking up the
 * device's group only when permission was refused.
 */
#include "SerialAccess.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

QString devicePath(const QString& device)
{
    if (!device.contains(u'/'))
        return device;
    return QFileInfo(device).absoluteFilePath();
}

bool isDialoutTerminal(const QString& path)
{
    const QByteArray name =
        QFile::encodeName(path.contains(u'/') ? path : QStringLiteral("/dev/") + path);
    // stat follows links, so a symlink to an adapter is judged by the device it points at.
    struct stat info = {};
    if (::stat(name.constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    // The reentrant call: other threads may look up groups at the same time.
    const long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the 4096; a group entry too big for the
    // buffer fails the lookup and yields false.
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 4096);
    group entry = {};
    group* found = nullptr;
    if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    return qstrcmp(found->gr_name, "dialout") == 0;
}

QString cannotOpenReason(const QString& path, const QString& systemReason, bool permissionDenied)
{
    if (permissionDenied && isDialoutTerminal(path))
        return QStringLiteral("cannot open: %1; the user must be in the dialout group")
            .arg(systemReason);
    return QStringLiteral("cannot open: %1").arg(systemReason);
}

} // namespace zel
