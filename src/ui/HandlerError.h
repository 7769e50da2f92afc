#pragma once

#include "Expected.h"

#include <QString>

#include <stdexcept>

namespace zel {

// A handler's failure, raised at the edge and shown by the application's
// error box, after which the event loop goes on.
class HandlerError : public std::runtime_error
{
public:
    explicit HandlerError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

inline void raiseIfFailed(const Expected<void>& result)
{
    if (!result)
        throw HandlerError(result.error().message);
}

} // namespace zel
