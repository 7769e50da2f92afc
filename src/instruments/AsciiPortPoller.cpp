#include "AsciiPortPoller.h"

#include "core/instruments/AsciiReply.h"

namespace zel {

QByteArray AsciiPortPoller::encodeRequest(const ReadoutConfig& readout) const
{
    return readout.request;
}

ReplyFrame<double> AsciiPortPoller::readReply(QByteArrayView received, QByteArrayView,
                                              const ReadoutConfig&) const
{
    return readAsciiReply(received);
}

qsizetype AsciiPortPoller::strayBytes(QByteArrayView bytes) const
{
    return asciiStrayBytes(bytes);
}

} // namespace zel
