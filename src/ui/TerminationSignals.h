#pragma once

#include <QObject>

class QSocketNotifier;

namespace zel {

// SIGTERM, SIGINT and SIGHUP (a shutdown, Ctrl+C, a closed terminal) become
// a Qt signal on the main thread, where the console can close in order. The
// handler itself only writes the signal's number into a pipe; nothing of Qt
// runs inside it. One instance at a time; the default handling returns when
// it goes.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace zel
