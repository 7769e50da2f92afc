/*
 * Defines fsync, fdatasync, rename, linkat, unlink and opendir in the test program itself, so that
 * calls bound to these names land here. Each takes a copy of the process-wide handler, describes
 * the call in a FileCall and asks. With no handler, or a 0 from it, the call goes on by raw system
 * call, or for opendir through the C library's own function, since calling the replaced name would
 * come straight back here.
 */
#include "FileCalls.h"

#include <QFile>

#include <cerrno>
#include <mutex>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::mutex handlerMutex;
zel::test::FileCalls::Handler handler;

// Returns a copy so that the mutex is free again before the handler runs: a handler that itself
// renames or syncs a file comes back through here without locking it twice.
zel::test::FileCalls::Handler currentHandler()
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    return handler;
}

QByteArray threadName()
{
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return QByteArray(name);
}

// 0 when the handler lets the call go on; -1 with errno set when it fails it.
int ask(const zel::test::FileCall& call, const zel::test::FileCalls::Handler& asked)
{
    const int error = asked(call);
    if (error == 0)
        return 0;
    errno = error;
    return -1;
}

int sync(int fd, long number)
{
    if (const auto asked = currentHandler()) {
        zel::test::FileCall call;
        call.fd = fd;
        struct stat info = {};
        // When fstat fails, as on a closed descriptor, these fields keep their defaults and the
        // handler is still asked.
        if (::fstat(fd, &info) == 0) {
            call.folder = S_ISDIR(info.st_mode);
            call.device = quint64(info.st_dev);
            call.inode = quint64(info.st_ino);
            call.size = qint64(info.st_size);
        }
        char target[4096] = {};
        const QByteArray link = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
        // readlink adds no closing zero, so its result bounds the text; on -1 the path stays
        // empty.
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        call.path = QFile::decodeName(QByteArray(target, n > 0 ? int(n) : 0));
        call.thread = threadName();
        if (ask(call, asked) != 0)
            return -1;
    }
    return int(::syscall(number, fd));
}

} // namespace

namespace zel::test {

// The parameter hides the global of the same name, hence ::handler. There is one slot: a later
// FileCalls replaces the handler of an earlier one.
FileCalls::FileCalls(Handler handler)
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    ::handler = std::move(handler);
}

FileCalls::~FileCalls()
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    ::handler = nullptr;
}

} // namespace zel::test

extern "C" int fsync(int fd)
{
    return sync(fd, SYS_fsync);
}

extern "C" int fdatasync(int fd)
{
    return sync(fd, SYS_fdatasync);
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    if (const auto asked = currentHandler()) {
        zel::test::FileCall call;
        call.kind = zel::test::FileCall::Rename;
        call.path = QFile::decodeName(from);
        call.to = QFile::decodeName(to);
        call.thread = threadName();
        if (ask(call, asked) != 0)
            return -1;
    }
    return int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to,
                      int flags) noexcept
{
    if (const auto asked = currentHandler()) {
        zel::test::FileCall call;
        call.kind = zel::test::FileCall::Link;
        // Both names are reported as passed, not resolved against the two folder descriptors.
        call.path = QFile::decodeName(from);
        call.to = QFile::decodeName(to);
        call.thread = threadName();
        if (ask(call, asked) != 0)
            return -1;
    }
    return int(::syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

extern "C" int unlink(const char* path) noexcept
{
    if (const auto asked = currentHandler()) {
        zel::test::FileCall call;
        call.kind = zel::test::FileCall::Unlink;
        call.path = QFile::decodeName(path);
        call.thread = threadName();
        if (ask(call, asked) != 0)
            return -1;
    }
    return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

extern "C" DIR* opendir(const char* path)
{
    if (const auto asked = currentHandler()) {
        zel::test::FileCall call;
        call.kind = zel::test::FileCall::ListFolder;
        call.path = QFile::decodeName(path);
        call.thread = threadName();
        if (ask(call, asked) != 0)
            return nullptr;
    }
    // No system call opens a folder stream: the C library's own opendir.
    using OpenDir = DIR* (*)(const char*);
    // RTLD_NEXT skips the definition above and finds the next opendir in the search order; the
    // lookup happens once.
    static const auto system = reinterpret_cast<OpenDir>(::dlsym(RTLD_NEXT, "opendir"));
    return system(path);
}
