/*
 * Carries termination signals from a handler to Qt's event loop through a non-blocking socket
 * pair. The handler writes one byte, the notifier then wakes readPending(), and that emits
 * received() for each byte. The pair and the saved handlers are static, so a byte written before
 * an instance exists stays queued for it.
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
constexpr int kSignalCount = int(std::size(kHandledSignals));
int s_pipe[2] = {-1, -1}; // [0] written by the handler, [1] read on the main thread
bool s_installed = false;
struct sigaction s_previous[kSignalCount];
bool s_caught[kSignalCount] = {};

extern "C" void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // Async-signal-safe; a full pipe already holds a close request.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

void TerminationSignals::install()
{
    // A second pass would replace the pair and save our own handler as the previous one.
    if (s_installed)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_pipe) != 0)
        return;
    ::fcntl(s_pipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(s_pipe[1], F_SETFL, O_NONBLOCK);
    s_installed = true;

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current = {};
        ::sigaction(kHandledSignals[i], nullptr, &current);
        // Whoever started the console asked for it to outlive this signal.
        s_caught[i] = current.sa_handler != SIG_IGN;
        if (s_caught[i])
            ::sigaction(kHandledSignals[i], &action, &s_previous[i]);
    }
}

void TerminationSignals::uninstall()
{
    if (!s_installed)
        return;
    // Handlers go back before the descriptors close, so that none writes to a closed or reused
    // one.
    for (int i = 0; i < kSignalCount; ++i) {
        if (s_caught[i])
            ::sigaction(kHandledSignals[i], &s_previous[i], nullptr);
        s_caught[i] = false;
    }
    for (int& fd : s_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    s_installed = false;
}

bool TerminationSignals::pending()
{
    char byte;
    // MSG_PEEK leaves the byte queued, so readPending() still gets it.
    return s_installed && ::recv(s_pipe[1], &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

// m_ownsHandlers is set before install() runs, while s_installed still tells whether an earlier
// call did the work.
TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent), m_ownsHandlers(!s_installed)
{
    install();
    if (!s_installed)
        return;
    m_notifier = new QSocketNotifier(s_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

TerminationSignals::~TerminationSignals()
{
    // The notifier must go before uninstall() closes the descriptor it watches.
    delete m_notifier;
    if (m_ownsHandlers)
        uninstall();
}

void TerminationSignals::readPending()
{
    char bytes[16];
    // Drains the socket: 20 waiting bytes come as 16, then 4, then -1 ends the loop.
    for (;;) {
        const ssize_t n = ::read(s_pipe[1], bytes, sizeof bytes);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            emit received(int(bytes[i]));
    }
}

} // namespace zel
