#include "AsciiReply.h"

#include "core/instruments/InstrumentValues.h"

namespace zel {

namespace {

bool isLineEnd(char byte)
{
    return byte == '\r' || byte == '\n';
}

} // namespace

ReplyFrame<double> readAsciiReply(QByteArrayView received)
{
    qsizetype start = 0;
    while (start < received.size() && isLineEnd(received[start]))
        ++start;
    qsizetype end = start;
    while (end < received.size() && !isLineEnd(received[end]))
        ++end;
    if (end == received.size())
        return {};
    qsizetype length = end + 1;
    if (received[end] == '\r' && length < received.size() && received[length] == '\n')
        ++length;
    return {ReplyKind::Answer, length, parseAsciiReply(received.sliced(start, end - start))};
}

qsizetype asciiStrayBytes(QByteArrayView bytes)
{
    qsizetype count = 0;
    for (const char byte : bytes)
        count += isLineEnd(byte) ? 0 : 1;
    return count;
}

} // namespace zel
