#pragma once

#include "core/Expected.h"

#include <QtGlobal>

namespace zel {

// What the bytes received since a request make of its reply.
enum class ReplyKind
{
    Incomplete, // more bytes may still make the reply
    Answer,     // the reply to the request: a result, or why it gives none
    Stray,      // bytes that do not answer the request: the line must be drained
};

template <typename T> struct ReplyFrame
{
    ReplyKind kind = ReplyKind::Incomplete;
    // The bytes the reply takes from the start of those received; any
    // after it are stray.
    qsizetype length = 0;
    // An answer's result or the reason it has none; for stray bytes, what
    // was wrong with them.
    Expected<T> result = Error{};
};

} // namespace zel
