#pragma once

#include "core/Expected.h"

#include <QtGlobal>

namespace zel {

// What the bytes received since a request make of its reply.
enum class ReplyKind
{
    Incomplete, // more bytes may still make the reply
    Answer,     // the reply to the request, with its value
    Refused,    // the instrument's own "no" to the request (a Modbus exception)
    Garbled,    // a reply from the instrument asked, but nothing a value can be read from
    Stray,      // bytes that do not answer the request: the line must be drained
};

template <typename T> struct ReplyFrame
{
    ReplyKind kind = ReplyKind::Incomplete;
    // The bytes the reply takes from the start of those received; any
    // after it do not belong to it.
    qsizetype length = 0;
    // An answer's result; otherwise what was wrong.
    Expected<T> result = Error{};
};

// Whether the instrument asked did answer, whatever its answer was worth.
inline bool instrumentAnswered(ReplyKind kind)
{
    return kind == ReplyKind::Answer || kind == ReplyKind::Refused || kind == ReplyKind::Garbled;
}

} // namespace zel
