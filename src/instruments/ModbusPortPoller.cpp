#include "ModbusPortPoller.h"

#include "core/instruments/InstrumentValues.h"
#include "core/instruments/ModbusRtu.h"

namespace zel {

QByteArray ModbusPortPoller::encodeRequest(const ReadoutConfig& readout) const
{
    return modbusReadRequest(readout);
}

ReplyFrame<double> ModbusPortPoller::readReply(QByteArrayView received, QByteArrayView request,
                                               const ReadoutConfig& readout) const
{
    const ReplyFrame<QVector<quint16>> frame = readModbusReply(received, request);
    if (frame.kind != ReplyKind::Answer || !frame.result)
        return {frame.kind, frame.length, frame.result ? Error{} : frame.result.error()};
    return {frame.kind, frame.length, decodeRegisters(*frame.result, readout)};
}

} // namespace zel
