#pragma once

#include <QObject>

class QSocketNotifier;

namespace zel {

// SIGTERM, SIGINT and SIGHUP (a shutdown, Ctrl+C, a closed terminal) become
// a Qt signal on the main thread, where the console can close in order. The
// handler itself only writes the signal's number into a pipe; nothing of Qt
// runs inside it. A signal that arrived ignored (nohup) stays ignored.
//
// Handlers put in place by install() stay until the process ends, so that a
// second signal during the teardown waits in the pipe instead of ending the
// process half way.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    // Catches the signals from now on, before any window exists, until the
    // process ends: one that arrives waits in the pipe until an instance
    // reads it.
    static void install();
    // Whether a signal has arrived that no instance has read yet.
    static bool pending();

    // One instance at a time. One that finds no handlers installed puts
    // them in place and gives back the ones it found when it goes (a test
    // that starts consoles one after another); else they stay.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    static void uninstall();
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
    bool m_ownsHandlers = false;
};

} // namespace zel
