#include "AsciiPortPoller.h"

#include "core/instruments/InstrumentValues.h"

#include <QFileInfo>

namespace zel {

QString devicePath(const QString& device)
{
    if (!device.contains(u'/'))
        return device;
    return QFileInfo(device).absoluteFilePath();
}

namespace {

QSerialPort::Parity parityOf(LineParity parity)
{
    switch (parity) {
    case LineParity::Even:
        return QSerialPort::EvenParity;
    case LineParity::Odd:
        return QSerialPort::OddParity;
    case LineParity::None:
        break;
    }
    return QSerialPort::NoParity;
}

} // namespace

AsciiPortPoller::AsciiPortPoller(PortConfig port, QVector<PolledReadout> readouts, QObject* parent)
    : PortPoller(std::move(port), std::move(readouts), parent), m_serialPort(this)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(this->port().timeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        requestDone(m_request, Error{QStringLiteral("timeout"), QStringLiteral("timeout")});
    });
    connect(&m_serialPort, &QSerialPort::readyRead, this, &AsciiPortPoller::takeBytes);
    connect(&m_serialPort, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) {
                // A pulled adapter or a peer that ends shows as a failing read or write.
                if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                    error == QSerialPort::WriteError || error == QSerialPort::DeviceNotFoundError)
                    deviceLost(m_serialPort.errorString());
            });
}

bool AsciiPortPoller::openDevice(QString& reason)
{
    const PortConfig& line = port();
    m_serialPort.setPortName(devicePath(line.device));
    m_serialPort.setBaudRate(line.baud);
    m_serialPort.setDataBits(line.dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
    m_serialPort.setParity(parityOf(line.parity));
    m_serialPort.setStopBits(line.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    m_serialPort.setFlowControl(QSerialPort::NoFlowControl);
    if (m_serialPort.open(QIODevice::ReadWrite))
        return true;
    reason = openFailure(m_serialPort.errorString(),
                         m_serialPort.error() == QSerialPort::PermissionError);
    return false;
}

void AsciiPortPoller::closeDevice()
{
    m_timeout.stop();
    m_serialPort.close();
    m_reply.clear();
}

void AsciiPortPoller::sendRequest(const PolledReadout& readout)
{
    m_request = currentSerial();
    // A late reply to an earlier request must not pass for this one's.
    m_serialPort.readAll();
    m_reply.clear();
    m_timeout.start();
    if (m_serialPort.write(readout.config.request) != readout.config.request.size())
        deviceLost(m_serialPort.errorString());
}

void AsciiPortPoller::takeBytes()
{
    const QByteArray bytes = m_serialPort.readAll();
    if (!m_timeout.isActive())
        return;
    m_reply += bytes;
    // Line ends left over from an earlier reply start no line.
    qsizetype start = 0;
    while (start < m_reply.size() && (m_reply[start] == '\r' || m_reply[start] == '\n'))
        ++start;
    m_reply.remove(0, start);
    qsizetype end = 0;
    while (end < m_reply.size() && m_reply[end] != '\r' && m_reply[end] != '\n')
        ++end;
    if (end == m_reply.size())
        return;
    m_timeout.stop();
    const QByteArray line = m_reply.left(end);
    m_reply.clear();
    requestDone(m_request, parseAsciiReply(line));
}

} // namespace zel
