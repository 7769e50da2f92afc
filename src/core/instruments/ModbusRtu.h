#pragma once

#include "core/instruments/InstrumentConfig.h"
#include "core/instruments/ReplyFrame.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QVector>

namespace zel {

// CRC-16/Modbus of a frame's bytes; a frame carries it low byte first.
quint16 modbusCrc(QByteArrayView bytes);

// The eight bytes that read a register readout: its unit, function 03 or
// 04, the first register, the number of registers its type takes, the CRC.
QByteArray modbusReadRequest(const ReadoutConfig& readout);
QByteArray modbusReadRequest(int unit, RegisterFunction function, int address, int count);

// What the bytes received since a read request was sent make of its reply.
// Every frame's CRC, unit, function and byte count are checked: only a
// frame that passes all is an answer (its registers); an exception reply
// from the unit asked is the unit's refusal (with the exception as its error).
// Anything else is stray ("wrong CRC", "reply from unit 2", ...).
ReplyFrame<QVector<quint16>> readModbusReply(QByteArrayView received, QByteArrayView request);

} // namespace zel
