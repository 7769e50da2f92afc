/*
 * Creates one serial port object for each entry of serialLineDefaults(), in the same order, and
 * opens none.
 */
#include "SerialPortSet.h"

#include "core/instruments/SerialLines.h"

#include <QSerialPort>

namespace zel {

QVector<QSerialPort*> createSerialPorts(QObject* owner)
{
    QVector<QSerialPort*> ports;
    for (const SerialLineDefaults& setting : serialLineDefaults()) {
        // The owner deletes the ports as its children and the returned vector only points at them;
        // with a null owner the caller must delete them.
        auto* port = new QSerialPort(owner);
        port->setObjectName(setting.name);
        port->setPortName(QStringLiteral("COM1"));
        // Settings of a closed port are only stored; nothing touches a device.
        port->setBaudRate(setting.baud);
        port->setDataBits(QSerialPort::Data8);
        port->setStopBits(QSerialPort::OneStop);
        port->setParity(QSerialPort::NoParity);
        port->setFlowControl(QSerialPort::NoFlowControl);
        ports.append(port);
    }
    return ports;
}

} // namespace zel
