#pragma once

#include <QDateTime>

namespace zel {

// Every reading of "now" goes through a Clock so that tests can stand at
// midnight, set the clock back or jump hours ahead without waiting.
// Implementations must be safe to call from any thread (the clock thread
// reads it too).
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace zel
