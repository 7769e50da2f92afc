#pragma once

#include <QVector>

class QObject;
class QSerialPort;

namespace zel {

// The instrument lines, configured and never opened: the console reads no
// instrument, and start-up must not depend on any port existing.
QVector<QSerialPort*> createSerialPorts(QObject* owner);

} // namespace zel
