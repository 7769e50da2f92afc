#pragma once

#include "core/instruments/ReplyFrame.h"

#include <QByteArrayView>

namespace zel {

// What the bytes received since a text request was sent make of its reply:
// the first line, ended by CR or LF, with the number in it. Line ends ahead
// of it are left over from an earlier reply and start no line; the line
// ends right after it (CR LF) belong to it. A line without a number still
// answers the request, with no value.
ReplyFrame<double> readAsciiReply(QByteArrayView received);

// Line ends carry nothing: of bytes thrown away, only the others count.
qsizetype asciiStrayBytes(QByteArrayView bytes);

} // namespace zel
