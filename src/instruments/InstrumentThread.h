#pragma once

#include "core/instruments/InstrumentConfig.h"
#include "instruments/PortPoller.h"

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
    // A line after each of its rounds.
    void lineReported(const zel::LineReport& report);

protected:
    void run() override;

private:
    InstrumentConfig m_config;
    std::atomic<int> m_requestsDone{0};
};

} // namespace zel
