#pragma once

#include "core/instruments/ReplyFrame.h"

#include <QByteArrayView>

class QRegularExpression;

namespace zel {

// What the bytes received since a text request was sent make of its reply:
// the first line, ended by CR or LF, with the number in it. Line ends ahead
// of it are left over from an earlier reply and start no line; the line
// ends right after it (CR LF) belong to it. A line without a number is
// garbled. With a pattern, the line must match it and the number is its
// first group; a line that does not match answers another request.
ReplyFrame<double> readAsciiReply(QByteArrayView received,
                                  const QRegularExpression* pattern = nullptr);

// Of the bytes right after a reply line, how many still belong to it: its
// further line ends, which may come a moment later.
qsizetype asciiLineEndsAhead(QByteArrayView bytes);

// Line ends carry nothing: of bytes thrown away, only the others count.
qsizetype asciiStrayBytes(QByteArrayView bytes);

} // namespace zel
