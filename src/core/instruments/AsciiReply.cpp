/*
 * Cuts the first complete line out of the received bytes and parses a number from it.
 * readAsciiReply passes over leading line ends, looks for the line's own end and returns the kind
 * of reply, the bytes it takes up and a value or an error. Until a line end has arrived, it
 * returns a default frame.
 */
#include "AsciiReply.h"

#include "core/instruments/InstrumentValues.h"

#include <QRegularExpression>

namespace zel {

namespace {

bool isLineEnd(char byte)
{
    return byte == '\r' || byte == '\n';
}

} // namespace

ReplyFrame<double> readAsciiReply(QByteArrayView received, const QRegularExpression* pattern)
{
    const qsizetype start = asciiLineEndsAhead(received);
    qsizetype end = start;
    while (end < received.size() && !isLineEnd(received[end]))
        ++end;
    if (end == received.size())
        return {};
    // Counted from the start of received, leading line ends included: "\n12\r\n" gives 5. An LF
    // that has not arrived yet is not counted.
    qsizetype length = end + 1;
    if (received[end] == '\r' && length < received.size() && received[length] == '\n')
        ++length;
    QByteArrayView line = received.sliced(start, end - start);
    if (pattern) {
        const QString text = QString::fromLatin1(line);
        const QRegularExpressionMatch match = pattern->match(text);
        if (!match.hasMatch())
            return {ReplyKind::Stray, length,
                    Error{QStringLiteral("the reply '%1' does not match %2")
                              .arg(text.trimmed().left(40), pattern->pattern()),
                          QStringLiteral("a reply to another request")}};
        const QByteArray number = match.captured(1).toLatin1();
        Expected<double> value = parseAsciiReply(number);
        if (!value)
            return {ReplyKind::Garbled, length, value.error()};
        return {ReplyKind::Answer, length, std::move(value)};
    }
    Expected<double> value = parseAsciiReply(line);
    // Braced initializers are evaluated left to right, so value is tested before it is moved from.
    return {value ? ReplyKind::Answer : ReplyKind::Garbled, length, std::move(value)};
}

qsizetype asciiLineEndsAhead(QByteArrayView bytes)
{
    qsizetype count = 0;
    while (count < bytes.size() && isLineEnd(bytes[count]))
        ++count;
    return count;
}

qsizetype asciiStrayBytes(QByteArrayView bytes)
{
    qsizetype count = 0;
    for (const char byte : bytes)
        count += isLineEnd(byte) ? 0 : 1;
    return count;
}

} // namespace zel
