#pragma once

#include "core/instruments/InstrumentConfig.h"
#include "instruments/PortPoller.h"

#include <QThread>

#include <atomic>

namespace zel {

class Clock;

// The one thread that talks to the instruments: it owns every serial line
// of the site file and polls them; what it learns reaches the main thread
// by queued events, so no reply or timeout ever waits on the window.
// The lines' reports go out together, at most once per kReportBatchMs, in
// one event, so the window wakes and repaints once for all the lines that
// finished a round meanwhile rather than once per line. Ends, with every
// line closed, when destroyed.
class InstrumentThread : public QThread
{
    Q_OBJECT
public:
    // Readouts then repaint at most four times a second, which the eye
    // cannot tell from every 100 ms poll; a reading is at most this late.
    static constexpr int kReportBatchMs = 250;

    // traceDir: where the traced lines write their exchanges.
    InstrumentThread(InstrumentConfig config, const Clock& clock, QString traceDir,
                     QObject* parent = nullptr);
    ~InstrumentThread() override;

    // Requests answered or missed on every line since start: the sum of
    // the lines' own counts (LineCounts::requests) as last reported.
    int requestsDone() const { return m_requestsDone.load(); }
    // On the window's thread, while the reports of one hand-over are told:
    // what only the last of them decides may wait for reportsHandedOver().
    bool handingOver() const { return m_handingOver; }

signals:
    // A line after each of its rounds, every round told, in order; emitted
    // on the thread this object lives in (the window's).
    void lineReported(const zel::LineReport& report);
    // After the last report of a hand-over.
    void reportsHandedOver();

protected:
    void run() override;

private:
    InstrumentConfig m_config;
    const Clock& m_clock;
    QString m_traceDir;
    std::atomic<int> m_requestsDone{0};
    bool m_handingOver = false;
};

} // namespace zel
