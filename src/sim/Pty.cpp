/*
 * Opens raw pseudo-terminal pairs and gives them stable names through symlinks, reporting failures
 * as the system's text.
 */
#include "Pty.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace zel::sim {

Pty Pty::open(QString& error)
{
    Pty pty;
    termios raw{};
    cfmakeraw(&raw);
    char name[128] = {};
    if (::openpty(&pty.master, &pty.slave, name, &raw, nullptr) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        // Both descriptors are -1 here, so close() on this result does nothing.
        return {};
    }
    ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    ::fcntl(pty.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(pty.slave, F_SETFD, FD_CLOEXEC);
    pty.path = QString::fromLocal8Bit(name);
    return pty;
}

// Pty has no destructor, so its user must call this; the reset to -1 makes a repeated call
// harmless.
void Pty::close()
{
    if (master >= 0)
        ::close(master);
    if (slave >= 0)
        ::close(slave);
    master = slave = -1;
}

bool pointLink(const QString& link, const QString& target, QString& error)
{
    const QByteArray linkPath = QFile::encodeName(link);
    // Made beside the old link because rename cannot cross filesystems; a leftover ".new" would
    // make symlink fail, so it goes first.
    const QByteArray fresh = linkPath + ".new";
    ::unlink(fresh.constData());
    if (::symlink(QFile::encodeName(target).constData(), fresh.constData()) != 0 ||
        ::rename(fresh.constData(), linkPath.constData()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace zel::sim
