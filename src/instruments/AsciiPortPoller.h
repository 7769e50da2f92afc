#pragma once

#include "instruments/PortPoller.h"

namespace zel {

// A line whose instruments answer a text request with one line of text.
class AsciiPortPoller final : public PortPoller
{
    Q_OBJECT
public:
    using PortPoller::PortPoller;

protected:
    QByteArray encodeRequest(const ReadoutConfig& readout) const override;
    ReplyFrame<double> readReply(QByteArrayView received, QByteArrayView request,
                                 const ReadoutConfig& readout) const override;
    qsizetype strayBytes(QByteArrayView bytes) const override;
};

} // namespace zel
