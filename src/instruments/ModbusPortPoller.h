#pragma once

#include "instruments/PortPoller.h"

#include <QModbusRtuSerialClient>

namespace zel {

// A line whose instruments are Modbus RTU servers, read register by register.
class ModbusPortPoller final : public PortPoller
{
    Q_OBJECT
public:
    ModbusPortPoller(PortConfig port, QVector<PolledReadout> readouts, QObject* parent = nullptr);

protected:
    bool openDevice(QString& reason) override;
    void closeDevice() override;
    void sendRequest(const PolledReadout& readout) override;

private:
    QModbusRtuSerialClient m_client;
};

} // namespace zel
