#pragma once

#include "core/InstrumentConfig.h"

#include <QThread>

#include <atomic>

namespace zel {

// The one thread that talks to the instruments: it owns every serial line
// of the site file and polls them; what it learns reaches the main thread
// by queued signals, so no reply or timeout ever waits on the window.
// Ends, with every line closed, when destroyed.
class InstrumentThread : public QThread
{
    Q_OBJECT
public:
    explicit InstrumentThread(InstrumentConfig config, QObject* parent = nullptr);
    ~InstrumentThread() override;

    // Requests answered or missed on every line since start.
    int requestsDone() const { return m_requestsDone.load(); }

signals:
    // `index` is the readout's place in the site file's list of readouts.
    void readoutUpdated(int index, bool current, double value);
    void missed(const QString& port, const QString& reason);
    void answersAgain(const QString& port);

protected:
    void run() override;

private:
    InstrumentConfig m_config;
    std::atomic<int> m_requestsDone{0};
};

} // namespace zel
