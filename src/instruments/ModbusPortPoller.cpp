#include "ModbusPortPoller.h"

#include "core/instruments/InstrumentValues.h"
#include "instruments/AsciiPortPoller.h"

#include <QModbusReply>
#include <QSerialPort>
#include <QVariant>

namespace zel {

ModbusPortPoller::ModbusPortPoller(PortConfig port, QVector<PolledReadout> readouts,
                                   QObject* parent)
    : PortPoller(std::move(port), std::move(readouts), parent), m_client(this)
{
    // One request at a time, each with one chance: a missed reply counts.
    m_client.setTimeout(this->port().timeoutMs);
    m_client.setNumberOfRetries(0);
    connect(&m_client, &QModbusDevice::errorOccurred, this, [this](QModbusDevice::Error error) {
        if (error == QModbusDevice::ConnectionError)
            deviceLost(m_client.errorString());
    });
}

bool ModbusPortPoller::openDevice(QString& reason)
{
    const PortConfig& line = port();
    m_client.setConnectionParameter(QModbusDevice::SerialPortNameParameter,
                                    devicePath(line.device));
    m_client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, line.baud);
    m_client.setConnectionParameter(QModbusDevice::SerialDataBitsParameter,
                                    line.dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
    m_client.setConnectionParameter(QModbusDevice::SerialParityParameter,
                                    line.parity == LineParity::Even  ? QSerialPort::EvenParity
                                    : line.parity == LineParity::Odd ? QSerialPort::OddParity
                                                                     : QSerialPort::NoParity);
    m_client.setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                    line.stopBits == 2 ? QSerialPort::TwoStop
                                                       : QSerialPort::OneStop);
    if (m_client.connectDevice() && m_client.state() == QModbusDevice::ConnectedState)
        return true;
    const QString why = m_client.errorString();
    m_client.disconnectDevice();
    reason = openFailure(why, why.contains(QLatin1String("ermission denied")));
    return false;
}

void ModbusPortPoller::closeDevice()
{
    m_client.disconnectDevice();
}

void ModbusPortPoller::sendRequest(const PolledReadout& readout)
{
    const int serial = currentSerial();
    const ReadoutConfig& config = readout.config;
    const QModbusDataUnit unit(config.function == RegisterFunction::Holding
                                   ? QModbusDataUnit::HoldingRegisters
                                   : QModbusDataUnit::InputRegisters,
                               config.address, quint16(registerCount(config.type)));
    QModbusReply* reply = m_client.sendReadRequest(unit, config.unit);
    if (!reply) {
        requestDone(serial, Error{m_client.errorString(), m_client.errorString()});
        return;
    }
    auto finish = [this, reply, serial, config] {
        reply->deleteLater();
        switch (reply->error()) {
        case QModbusDevice::NoError:
            requestDone(serial, decodeRegisters(reply->result().values(), config));
            return;
        case QModbusDevice::TimeoutError:
            requestDone(serial, Error{QStringLiteral("timeout"), QStringLiteral("timeout")});
            return;
        case QModbusDevice::ProtocolError: {
            // The code is the exception reply's one data byte. Read as bytes:
            // the PDU's own accessors load a function code that Qt 6.4 keeps
            // sign-extended, which is undefined behaviour.
            const QByteArray data = reply->rawResult().data();
            const int code = data.isEmpty() ? 0 : quint8(data.front());
            const QString exception =
                QStringLiteral("Modbus exception 0x%1").arg(code, 2, 16, QLatin1Char('0'));
            requestDone(serial, Error{exception, exception});
            return;
        }
        default:
            requestDone(serial, Error{reply->errorString(), reply->errorString()});
            return;
        }
    };
    if (reply->isFinished())
        finish();
    else
        connect(reply, &QModbusReply::finished, this, finish);
}

} // namespace zel
