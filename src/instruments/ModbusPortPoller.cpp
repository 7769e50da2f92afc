/*
 * Turns blocks of registers into Modbus requests, and their replies into one value per readout.
 * planRequests groups the readouts, readReply cuts a reply up again, and splitRefused breaks a
 * refused block into smaller requests, which PortPoller then keeps in its place. Positions are
 * indexes into readouts(), so configs must keep that order.
 */
#include "ModbusPortPoller.h"

#include "core/instruments/InstrumentValues.h"
#include "core/instruments/ModbusRtu.h"

namespace zel {

QVector<ReadoutConfig> ModbusPortPoller::configs() const
{
    QVector<ReadoutConfig> configs;
    for (const PolledReadout& readout : readouts())
        configs.append(readout.config);
    return configs;
}

// The block goes along with the request: readReply needs its offsets, and splitRefused the block
// itself.
LineRequest ModbusPortPoller::requestFor(const RegisterBlock& block)
{
    return {modbusReadRequest(block.unit, block.function, block.address, block.count),
            block.members, block};
}

QVector<LineRequest> ModbusPortPoller::planRequests() const
{
    QVector<LineRequest> requests;
    for (const RegisterBlock& block : registerBlocks(configs(), port().group, port().groupGap))
        requests.append(requestFor(block));
    return requests;
}

ReplyFrame<ReplyValues> ModbusPortPoller::readReply(QByteArrayView received,
                                                    const LineRequest& request) const
{
    const ReplyFrame<QVector<quint16>> frame = readModbusReply(received, request.bytes);
    if (frame.kind != ReplyKind::Answer || !frame.result)
        return {frame.kind, frame.length, frame.result ? Error{} : frame.result.error()};
    const QVector<quint16>& registers = *frame.result;
    ReplyValues values;
    // offsets[i] belongs to positions[i]. An offset of 4 with a type of two registers takes
    // registers 4 and 5 of the reply; registers between readouts are passed over.
    for (qsizetype i = 0; i < request.positions.size(); ++i) {
        const ReadoutConfig& readout = readouts()[request.positions[i]].config;
        const int count = registerCount(readout.type);
        values.append(decodeRegisters(registers.mid(request.block.offsets[i], count), readout));
    }
    return {frame.kind, frame.length, std::move(values)};
}

QVector<LineRequest> ModbusPortPoller::splitRefused(const LineRequest& request) const
{
    QVector<LineRequest> requests;
    // A lone readout cannot be split; the empty list tells PortPoller to let the refusal stand as
    // its result.
    if (request.positions.size() < 2)
        return requests;
    for (const RegisterBlock& block : splitRegisterBlock(request.block, configs()))
        requests.append(requestFor(block));
    return requests;
}

} // namespace zel
