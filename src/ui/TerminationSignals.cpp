/*
 * Turns termination signals into a Qt signal by way of a socket pair. The handler writes one byte
 * per signal to s_pipe[0], the notifier sees the other end become readable, and readPending()
 * drains it and emits received() for each byte. The pair is file-wide because a signal handler is
 * given no object to work on.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zel {

namespace {

constexpr int kHandledSignals[] = {SIGTERM, SIGINT, SIGHUP};
int s_pipe[2] = {-1, -1}; // [0] written by the handler, [1] read on the main thread

extern "C" void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // Async-signal-safe; a full pipe already holds a close request.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // Without the pair no handler is installed, so the signals keep the handling they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_pipe) != 0)
        return;
    ::fcntl(s_pipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(s_pipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(s_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kHandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // The handlers go first, so that none can write to a descriptor closed below.
    for (int signalNumber : kHandledSignals)
        ::signal(signalNumber, SIG_DFL);
    delete m_notifier;
    for (int& fd : s_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::readPending()
{
    char bytes[16];
    for (;;) {
        const ssize_t n = ::read(s_pipe[1], bytes, sizeof bytes);
        // Both ends are non-blocking, so an emptied socket gives -1 here instead of stalling the
        // main thread.
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            emit received(int(bytes[i]));
    }
}

} // namespace zel
