#pragma once

#include "instruments/PortPoller.h"

namespace zel {

// A line whose instruments are Modbus RTU servers, read register by register.
//
// The frames are the console's own, over the serial port, rather than Qt's
// Modbus client: that client takes a late frame of the same unit and
// function as the reply to a later request, sends a request again on its own
// and keeps what is left in the input, and none of that can be turned off.
// Here every reply is checked against the one request just sent, and what
// comes late is thrown away while the line settles.
class ModbusPortPoller final : public PortPoller
{
    Q_OBJECT
public:
    using PortPoller::PortPoller;

protected:
    QByteArray encodeRequest(const ReadoutConfig& readout) const override;
    ReplyFrame<double> readReply(QByteArrayView received, QByteArrayView request,
                                 const ReadoutConfig& readout) const override;
};

} // namespace zel
