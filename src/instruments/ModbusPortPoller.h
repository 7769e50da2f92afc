#pragma once

#include "instruments/PortPoller.h"

namespace zel {

// A line whose instruments are Modbus RTU servers, read register by register
// or, where readouts lie close together, in blocks.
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
    QVector<LineRequest> planRequests() const override;
    ReplyFrame<ReplyValues> readReply(QByteArrayView received,
                                      const LineRequest& request) const override;
    QVector<LineRequest> splitRefused(const LineRequest& request) const override;

private:
    QVector<ReadoutConfig> configs() const;
    static LineRequest requestFor(const RegisterBlock& block);
};

} // namespace zel
