#include "InstrumentThread.h"

#include "instruments/AsciiPortPoller.h"
#include "instruments/ModbusPortPoller.h"

#include <memory>
#include <vector>

namespace zel {

InstrumentThread::InstrumentThread(InstrumentConfig config, QObject* parent)
    : QThread(parent), m_config(std::move(config))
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
    for (const PortConfig& port : m_config.ports) {
        QVector<PolledReadout> readouts;
        for (int i = 0; i < m_config.readouts.size(); ++i) {
            if (m_config.readouts[i].port == port.name)
                readouts.append({i, m_config.readouts[i]});
        }
        if (port.protocol == InstrumentProtocol::Ascii)
            pollers.push_back(std::make_unique<AsciiPortPoller>(port, readouts));
        else
            pollers.push_back(std::make_unique<ModbusPortPoller>(port, readouts));
        PortPoller* poller = pollers.back().get();
        connect(poller, &PortPoller::roundDone, this, &InstrumentThread::lineReported,
                Qt::DirectConnection);
        connect(
            poller, &PortPoller::roundDone, this,
            [this](const LineReport& report) { m_requestsDone += int(report.updates.size()); },
            Qt::DirectConnection);
    }
    for (const auto& poller : pollers)
        poller->start();
    exec();
    pollers.clear();
}

} // namespace zel
