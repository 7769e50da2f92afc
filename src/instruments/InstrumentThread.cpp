#include "InstrumentThread.h"

#include "instruments/AsciiPortPoller.h"
#include "instruments/ModbusPortPoller.h"

#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

namespace zel {

InstrumentThread::InstrumentThread(InstrumentConfig config, const Clock& clock, QString traceDir,
                                   QObject* parent)
    : QThread(parent), m_config(std::move(config)), m_clock(clock), m_traceDir(std::move(traceDir))
{
    setObjectName(QStringLiteral("InstrumentThread"));
    qRegisterMetaType<LineReport>();
}

InstrumentThread::~InstrumentThread()
{
    quit();
    wait();
}

void InstrumentThread::run()
{
    // Made and destroyed here, so every port is opened and closed by the
    // thread that polls it.
    std::vector<std::unique_ptr<PortPoller>> pollers;
    QVector<LineReport> pending;
    QTimer batch;
    batch.setSingleShot(true);
    batch.setInterval(kReportBatchMs);
    connect(&batch, &QTimer::timeout, &batch, [this, &pending] {
        // Handed over as one event: a queued signal per report would post
        // an event, and wake the window's thread, for every report.
        QMetaObject::invokeMethod(
            this,
            [this, reports = std::exchange(pending, {})] {
                m_handingOver = true;
                for (const LineReport& report : reports)
                    emit lineReported(report);
                m_handingOver = false;
                emit reportsHandedOver();
            },
            Qt::QueuedConnection);
    });
    for (const PortConfig& port : m_config.ports) {
        QVector<PolledReadout> readouts;
        for (int i = 0; i < m_config.readouts.size(); ++i) {
            if (m_config.readouts[i].port == port.name)
                readouts.append({i, m_config.readouts[i]});
        }
        if (port.protocol == InstrumentProtocol::Ascii)
            pollers.push_back(
                std::make_unique<AsciiPortPoller>(port, readouts, m_clock, m_traceDir));
        else
            pollers.push_back(
                std::make_unique<ModbusPortPoller>(port, readouts, m_clock, m_traceDir));
        // The line counts its own requests; the thread adds up what each
        // report adds to the line's total.
        connect(
            pollers.back().get(), &PortPoller::roundDone, this,
            [this, &pending, &batch, counted = qint64(0)](const LineReport& report) mutable {
                m_requestsDone += int(report.counts.requests - counted);
                counted = report.counts.requests;
                pending.append(report);
                if (!batch.isActive())
                    batch.start();
            },
            Qt::DirectConnection);
    }
    for (const auto& poller : pollers)
        poller->start();
    exec();
    batch.stop();
    pollers.clear();
}

} // namespace zel
