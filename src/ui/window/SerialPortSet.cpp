#include "SerialPortSet.h"

#include <QSerialPort>

namespace zel {

namespace {
struct PortSetting
{
    const char* name;
    qint32 baudRate;
};

// In creation order.
constexpr PortSetting kPorts[] = {
    {"Cp1_307", 9600}, {"Cp1_tp", 9600}, {"Cp_plc", 38400}, {"Cp1_tc", 9600}, {"Cp2_307", 9600},
    {"Cp2_tp", 9600},  {"Cp2_tc", 9600}, {"Cp3_307", 9600}, {"Cp3_tp", 9600}, {"Cp3_tc", 9600},
    {"Cp4_307", 9600}, {"Cp4_tp", 9600}, {"Cp4_tc", 9600},
};
} // namespace

QVector<QSerialPort*> createSerialPorts(QObject* owner)
{
    QVector<QSerialPort*> ports;
    for (const PortSetting& setting : kPorts) {
        auto* port = new QSerialPort(owner);
        port->setObjectName(QString::fromLatin1(setting.name));
        port->setPortName(QStringLiteral("COM1"));
        // Settings of a closed port are only stored; nothing touches a device.
        port->setBaudRate(setting.baudRate);
        port->setDataBits(QSerialPort::Data8);
        port->setStopBits(QSerialPort::OneStop);
        port->setParity(QSerialPort::NoParity);
        port->setFlowControl(QSerialPort::NoFlowControl);
        ports.append(port);
    }
    return ports;
}

} // namespace zel
