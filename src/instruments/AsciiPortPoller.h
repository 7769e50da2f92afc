#pragma once

#include "instruments/PortPoller.h"

#include <QByteArray>
#include <QSerialPort>
#include <QTimer>

namespace zel {

// A line whose instruments answer a text request with one line of text.
class AsciiPortPoller final : public PortPoller
{
    Q_OBJECT
public:
    AsciiPortPoller(PortConfig port, QVector<PolledReadout> readouts, QObject* parent = nullptr);

protected:
    bool openDevice(QString& reason) override;
    void closeDevice() override;
    void sendRequest(const PolledReadout& readout) override;

private:
    void takeBytes();

    QSerialPort m_serialPort;
    QTimer m_timeout;
    QByteArray m_reply;
    int m_request = -1;
};

// The path a device setting names: relative paths are taken from the
// working directory, bare names ("ttyUSB0") from /dev as the serial port does.
QString devicePath(const QString& device);

} // namespace zel
